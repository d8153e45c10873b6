// takt-results: figures, report lines, the forms a run's text comes in,
// and the files written from them.
#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "tools/results/ResultsCatalogue.h"
#include "tools/results/ResultsFile.h"

namespace results {
namespace {

TEST(ParseFigure, FormsTheProgramWrites) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"601", 601},
      {"0.4", 0.4},
      {"54.7 тыс", 54700},
      {"1.96 млн", 1960000},
      {"4.98 млрд", 4980000000},
      {"1234 млрд", 1234e9},
      {"-335330259.6", -335330259.6},
      {"-0.0", 0},
      {" 1.23456789012345678E+0040", 1.23456789012345678e40},
      {"-1.23456789012345678E+0040 млрд", -1.23456789012345678e49},
  };
  for (const Case& c : cases) {
    const auto v = ParseFigure(c.text);
    ASSERT_TRUE(v) << c.text;
    EXPECT_EQ(*v, c.value) << c.text;
  }
}

TEST(ParseFigure, RefusesWhatTheProgramNeverWrites) {
  for (const char* text :
       {"", "-", "5.", ".5", "3,066", " 12", "12 тыс ", "12тыс", "12 thousand", "1.2E+40", "1.2e+0040", "+5", "1 2"})
    EXPECT_FALSE(ParseFigure(text)) << '"' << text << '"';
}

TEST(ParseReportLine, SplitsLabelAndFigures) {
  const auto line = ParseReportLine("пустой цикл while n<>0 do n:=n-1; {n: real}=157 тыс (+-601) (0.4%) (1.96 млн%)");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->label, "пустой цикл while n<>0 do n:=n-1; {n: real}");
  EXPECT_EQ(line->figures.rate, 157000);
  EXPECT_EQ(line->figures.error, 601);
  EXPECT_EQ(line->figures.errorPercent, 0.4);
  EXPECT_EQ(line->figures.clocksPercent, 1960000);

  const auto negative = ParseReportLine("cmp ax, 0=-340439169.4 (+-18.2 тыс) (-0.0%) (-900.6%)");
  ASSERT_TRUE(negative);
  EXPECT_EQ(negative->figures.rate, -340439169.4);
  EXPECT_EQ(negative->figures.clocksPercent, -900.6);
}

TEST(ParseReportLine, RefusesBrokenLines) {
  for (const char* text : {
           "mov ax, bx=4.98 млн (+-38.4 тыс) (0.8%) (100%",   // cut short
           "mov ax, bx=4.98 млн (+-38.4 тыс) (0.8%)",         // a figure missing
           "mov ax, bx=4.98 млн (+-38.4 тыс) (0.8) (100%)",   // no per cent sign
           "mov ax, bx=4,98 млн (+-38.4 тыс) (0.8%) (100%)",  // a comma
           "=4.98 млн (+-38.4 тыс) (0.8%) (100%)",            // no label
           "Введите частоту CPU в GHz(например, 3.066)=3.066",
       })
    EXPECT_FALSE(ParseReportLine(text)) << text;
}

// The text of a whole run, as the program writes it, one entry per line.
std::vector<std::string> RunLines() {
  std::vector<std::string> lines = {"", "", std::string(kFrequencyPrompt) + "3.066"};
  for (const CatalogueTest& t : CatalogueTests()) {
    const CatalogueGroup& g = GroupOf(t);
    if (t.number == 1 || CatalogueTests()[t.number - 2].group != t.group) lines.push_back(g.heading);
    lines.push_back(std::string(t.label) + "=-" + std::to_string(t.number) + "00000000.5 (+-38.4 тыс) (0.8%) (" +
                    std::to_string(100 * t.number) + "%)");
  }
  return lines;
}

std::string Join(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

size_t CodePoints(const std::string& s) {
  size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// Rows of an 80-column screen: long lines wrapped, trailing blanks dropped
// as a saved or typed-in screen would have them.
std::string Wrapped(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) {
    std::string row;
    size_t count = 0;
    for (size_t i = 0; i < line.size(); ++i) {
      row += line[i];
      const bool charEnds = i + 1 == line.size() || (static_cast<unsigned char>(line[i + 1]) & 0xC0) != 0x80;
      if (charEnds && ++count == 80) {
        while (!row.empty() && row.back() == ' ') row.pop_back();
        text += row + "\n";
        row.clear();
        count = 0;
      }
    }
    if (!row.empty() || CodePoints(line) % 80 != 0 || line.empty()) text += row + "\n";
  }
  return text;
}

void ExpectWholeRun(const Results& r) {
  ASSERT_EQ(r.tests.size(), size_t(kTestCount));
  EXPECT_TRUE(r.complete);
  EXPECT_EQ(r.frequencyTyped, "3.066");
  for (const TestResult& t : r.tests) {
    const CatalogueTest& c = CatalogueTests()[t.number - 1];
    EXPECT_EQ(t.label, c.label);
    EXPECT_EQ(t.labelEn, c.labelEn);
    EXPECT_EQ(t.group, GroupOf(c).heading);
    EXPECT_EQ(t.figures.rate, -(t.number * 1e8 + 0.5));
    EXPECT_EQ(t.figures.clocksPercent, 100.0 * t.number);
  }
}

TEST(ReadResults, EveryFormOfAWholeRun) {
  const std::vector<std::string> lines = RunLines();
  // Some lines must be long enough to wrap, or the wrapped form shows nothing.
  size_t longest = 0;
  for (const std::string& l : lines) longest = std::max(longest, CodePoints(l));
  ASSERT_GT(longest, 80u);

  // A transcript: attributes, a doubled brace, a Backspace taken back.
  std::string transcript = "\n\n{#07}" + std::string(kFrequencyPrompt) + "3.0x{BS}66{BEL}\n";
  for (size_t i = 3; i < lines.size(); ++i) {
    std::string line;
    for (char c : lines[i]) line += c == '{' ? std::string("{{") : std::string(1, c);
    const size_t eq = line.rfind('=');
    transcript += eq == std::string::npos ? "{#04}" + line + "\n"
                                          : "{#07}" + line.substr(0, eq + 1) + "{#02}" + line.substr(eq + 1) + "\n";
  }
  // The same screen in code page 866: the upper half of the Cyrillic range.
  std::string cp866;
  for (const std::string& l : lines) {
    for (size_t i = 0; i < l.size(); ++i) {
      const unsigned char c = static_cast<unsigned char>(l[i]);
      if (c < 0x80) {
        cp866 += char(c);
        continue;
      }
      const char32_t cp = ((c & 0x1F) << 6) | (static_cast<unsigned char>(l[++i]) & 0x3F);
      cp866 += char(cp == 0x0451 ? 0xF1 : cp < 0x0440 ? 0x80 + (cp - 0x0410) : 0xE0 + (cp - 0x0440));
    }
    cp866 += "\r\n";
  }
  // The characters as the program wrote them to the screen, as the boot
  // image and the DOS recorder keep them: a line the console wrapped goes
  // on after a line feed alone, a typing error is put right with Backspace,
  // and the file is filled with Ctrl-Z after the text.
  std::string written = "takt.img: a line of its own\r\n\r\n\r\n" + std::string(kFrequencyPrompt) + "3.0x\b \b66\a\r\n";
  for (size_t i = 3; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    for (size_t k = 0, count = 0; k < line.size(); ++k) {
      written += line[k];
      const bool charEnds = k + 1 == line.size() || (static_cast<unsigned char>(line[k + 1]) & 0xC0) != 0x80;
      if (charEnds && ++count % 80 == 0) written += '\n';
    }
    written += "\r\n";
  }
  written += std::string(600, '\x1A');
  // A takt-pc screen dump: rows padded to 80 cells, attribute rows after.
  std::string dump = "size 80x50 cursor 49,0\n";
  std::string wrapped = Wrapped(lines);
  std::vector<std::string> rows;
  for (size_t start = 0, end; (end = wrapped.find('\n', start)) != std::string::npos; start = end + 1)
    rows.push_back(wrapped.substr(start, end - start));
  rows.resize(50);
  for (std::string& row : rows) dump += row + std::string(80 - CodePoints(row), ' ') + "\n";
  for (int r = 0; r < 50; ++r) dump += std::string(160, '0') + "\n";

  const struct {
    const char* form;
    std::string text;
  } forms[] = {{"plain", Join(lines)},   {"transcript", transcript},         {"wrapped", wrapped},
               {"code page 866", cp866}, {"written to the screen", written}, {"screen dump", dump}};
  for (const auto& f : forms) {
    SCOPED_TRACE(f.form);
    ExpectWholeRun(ReadResults(ReadScreenText(f.text), false));
  }
}

std::string Message(const std::string& text, bool partial = false) {
  try {
    ReadResults(ReadScreenText(text), partial);
  } catch (const ResultsError& e) {
    return e.what();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "";
}

TEST(ReadResults, BadInputNamesTheLine) {
  std::vector<std::string> lines = RunLines();
  // lines[3] is the first heading, lines[4] test 1, lines[5] test 2.
  std::vector<std::string> broken = lines;
  broken[5] = "2 пустых цикла минус пустой=54.8 тыс (+-443) (0.8%";
  std::vector<std::string> missing = lines;
  missing.erase(missing.begin() + 5);
  std::vector<std::string> noHeading = lines;
  noHeading.erase(noHeading.begin() + 6);  // "Процессор:"
  std::vector<std::string> twice = lines;
  twice.insert(twice.end(), lines.begin() + 3, lines.end());
  std::vector<std::string> cut(lines.begin(), lines.begin() + 10);
  std::vector<std::string> huge = lines;
  huge[4] = std::string(CatalogueTests()[0].label) + "=" + std::string(400, '9') + " (+-38.4 тыс) (0.8%) (100%)";
  std::vector<std::string> hugeFrequency = lines;
  hugeFrequency[2] = std::string(kFrequencyPrompt) + "1e400";

  const struct {
    const char* what;
    std::string text;
    std::string message;
  } cases[] = {
      {"nothing", "", "no report line found"},
      {"only the prompt", Join({"", "", std::string(kFrequencyPrompt) + "3,066"}), "no report line found"},
      {"broken line", Join(broken), "line 6: a report line that cannot be read: 2 пустых"},
      {"lost line", Join(missing), "line 7: \"mov ax, bx\" is test 3 but comes as report line 2"},
      {"lost heading", Join(noHeading), "line 7: \"mov ax, bx\" without its heading \"Процессор:\""},
      {"two runs", Join(twice), "more than " + std::to_string(kTestCount) + " report lines"},
      {"unfinished", Join(cut), "only 5 of " + std::to_string(kTestCount) + " report lines"},
      {"short screen dump", "size 80x25 cursor 0,0\nmov ax, bx\n", "line 1: the screen dump names 25 rows"},
      {"figure too large", Join(huge), "line 5: a figure too large for a number: пустой цикл"},
      {"frequency too large", Join(hugeFrequency), "line 3: the frequency typed, 1e400, is too large for a number"},
  };
  for (const auto& c : cases)
    EXPECT_NE(Message(c.text).find(c.message), std::string::npos) << c.what << ": " << Message(c.text);
}

TEST(ReadResults, PartialRuns) {
  const std::vector<std::string> lines = RunLines();
  // Stopped after test 5 (Ctrl-Break), and a screen that shows only the end.
  const Results start = ReadResults(ReadScreenText(Join({lines.begin(), lines.begin() + 10})), true);
  EXPECT_FALSE(start.complete);
  ASSERT_EQ(start.tests.size(), 5u);
  EXPECT_EQ(start.tests.back().label, "mov ax, 2");

  const Results end = ReadResults(ReadScreenText(Join({lines.end() - 12, lines.end()})), true);
  EXPECT_FALSE(end.complete);
  ASSERT_FALSE(end.tests.empty());
  EXPECT_EQ(end.tests.back().number, kTestCount);
  EXPECT_EQ(end.tests.front().number, kTestCount + 1 - int(end.tests.size()));
}

TEST(ReadResults, CalibrationCheck) {
  // The second line against the first, within the second's +- and the
  // rounding of the printed digits.
  const struct {
    const char *empty, *twice;
    std::optional<bool> holds;
  } cases[] = {
      {"209 тыс (+-536) (0.3%) (15.8 тыс%)", "209 тыс (+-1.62 тыс) (0.8%) (15.8 тыс%)", true},
      {"209 тыс (+-536) (0.3%) (15.8 тыс%)", "211 тыс (+-1.62 тыс) (0.8%) (15.6 тыс%)", true},
      {"209 тыс (+-536) (0.3%) (15.8 тыс%)", "212 тыс (+-1.62 тыс) (0.8%) (15.6 тыс%)", false},
      {"209 тыс (+-536) (0.3%) (15.8 тыс%)", "198 тыс (+-1.62 тыс) (0.8%) (16.7 тыс%)", false},
      {"209.4 (+-0.1) (0.0%) (100%)", "209.7 (+-0.1) (0.0%) (100%)", false},
      {"209 (+-0.1) (0.0%) (100%)", "210 (+-0.1) (0.0%) (100%)", true},
  };
  for (const auto& c : cases) {
    std::vector<std::string> lines = RunLines();
    lines[4] = std::string(CatalogueTests()[0].label) + "=" + c.empty;
    lines[5] = std::string(CatalogueTests()[1].label) + "=" + c.twice;
    EXPECT_EQ(ReadResults(ReadScreenText(Join(lines)), false).calibrationHolds, c.holds) << c.twice;
  }
  // A screen that begins after the calibration tells nothing of it.
  const std::vector<std::string> lines = RunLines();
  EXPECT_EQ(ReadResults(ReadScreenText(Join({lines.end() - 12, lines.end()})), true).calibrationHolds, std::nullopt);
}

TEST(ResultsFile, JsonAndCsv) {
  Results r;
  r.frequencyTyped = "0.033";
  r.frequencyGhz = 0.033;
  r.complete = false;
  r.calibrationHolds = false;
  r.tests.push_back({3, "Процессор:", "Processor", "mov ax, bx", "mov ax, bx", {1.96e9, 47.8e6, 2.4, 157}});
  r.tests.push_back({4, "Процессор:", "Processor", "say \"hi\"\\", "say \"hi\"\\", {-0.5, 0, -0.0, 1e40}});
  const Machine m{"486DX2, \"fast\"", "virtual", "80486", 33, 258};

  EXPECT_EQ(
      ToJson(r, m),
      "{\n  \"machine\": {\"description\": \"486DX2, \\\"fast\\\"\", \"clock\": \"virtual\", \"cpu\": \"80486\", "
      "\"mhz\": 33, \"frequency_typed\": \"0.033\", \"frequency_ghz\": 0.033},\n"
      "  \"complete\": false,\n  \"lost_ticks\": 258,\n  \"calibration_holds\": false,\n  \"tests\": [\n"
      "    {\"number\": 3, \"group\": \"Процессор:\", \"group_en\": \"Processor\", \"label\": \"mov ax, bx\", "
      "\"label_en\": \"mov ax, bx\", \"rate\": 1960000000, \"error\": 47800000, \"error_percent\": 2.4, "
      "\"clocks_percent\": 157},\n"
      "    {\"number\": 4, \"group\": \"Процессор:\", \"group_en\": \"Processor\", \"label\": \"say \\\"hi\\\"\\\\\", "
      "\"label_en\": \"say \\\"hi\\\"\\\\\", \"rate\": -0.5, \"error\": 0, \"error_percent\": -0, "
      "\"clocks_percent\": 1e+40}\n  ]\n}\n");
  EXPECT_EQ(ToCsv(r, m),
            "number,group,group_en,label,label_en,rate,error,error_percent,clocks_percent,"
            "machine,clock,cpu,mhz,frequency_typed,frequency_ghz,complete,lost_ticks,calibration_holds\r\n"
            "3,Процессор:,Processor,\"mov ax, bx\",\"mov ax, bx\",1960000000,47800000,2.4,157,"
            "\"486DX2, \"\"fast\"\"\",virtual,80486,33,0.033,0.033,false,258,false\r\n"
            "4,Процессор:,Processor,\"say \"\"hi\"\"\\\",\"say \"\"hi\"\"\\\",-0.5,0,-0,1e+40,"
            "\"486DX2, \"\"fast\"\"\",virtual,80486,33,0.033,0.033,false,258,false\r\n");

  // Another machine: no lost ticks known, no calibration lines read.
  r.calibrationHolds.reset();
  const std::string json = ToJson(r, Machine{"DOSBox", "", "", std::nullopt, std::nullopt});
  EXPECT_NE(json.find("\"lost_ticks\": null,\n  \"calibration_holds\": null,"), std::string::npos) << json;
  EXPECT_NE(ToCsv(r, Machine{"DOSBox"}).find(",DOSBox,,,,0.033,0.033,false,,\r\n"), std::string::npos);
}

}  // namespace
}  // namespace results
