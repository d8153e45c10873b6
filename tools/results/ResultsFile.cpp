#include "tools/results/ResultsFile.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

namespace results {
namespace {

// The shortest text that reads back as `v`; whole numbers without an
// exponent while they are written so short anyway.
std::string Number(double v) {
  char buffer[64];
  const bool whole = v == std::trunc(v) && std::fabs(v) < 1e18;
  const auto end = (whole ? std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::fixed)
                          : std::to_chars(buffer, buffer + sizeof buffer, v))
                       .ptr;
  return std::string(buffer, end);
}

std::string JsonString(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", u);
      out += escape;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string CsvField(const std::string& s) {
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string JsonOrNull(const std::optional<std::string>& value) { return value ? *value : "null"; }

std::optional<std::string> LostTicks(const Machine& machine) {
  if (!machine.lostTicks) return std::nullopt;
  return std::to_string(*machine.lostTicks);
}

std::optional<std::string> CalibrationHolds(const Results& results) {
  if (!results.calibrationHolds) return std::nullopt;
  return *results.calibrationHolds ? "true" : "false";
}

}  // namespace

std::string ToJson(const Results& results, const Machine& machine) {
  std::vector<std::string> fields;
  if (!machine.description.empty()) fields.push_back("\"description\": " + JsonString(machine.description));
  if (!machine.clock.empty()) fields.push_back("\"clock\": " + JsonString(machine.clock));
  if (!machine.cpu.empty()) fields.push_back("\"cpu\": " + JsonString(machine.cpu));
  if (machine.mhz) fields.push_back("\"mhz\": " + Number(*machine.mhz));
  if (results.frequencyTyped) fields.push_back("\"frequency_typed\": " + JsonString(*results.frequencyTyped));
  if (results.frequencyGhz) fields.push_back("\"frequency_ghz\": " + Number(*results.frequencyGhz));
  std::string out = "{\n  \"machine\": {";
  for (size_t i = 0; i < fields.size(); ++i) out += (i ? ", " : "") + fields[i];
  out += "},\n  \"complete\": ";
  out += results.complete ? "true" : "false";
  out += ",\n  \"lost_ticks\": " + JsonOrNull(LostTicks(machine));
  out += ",\n  \"calibration_holds\": " + JsonOrNull(CalibrationHolds(results));
  out += ",\n  \"tests\": [\n";
  for (size_t i = 0; i < results.tests.size(); ++i) {
    const TestResult& t = results.tests[i];
    out += "    {\"number\": " + std::to_string(t.number) + ", \"group\": " + JsonString(t.group) +
           ", \"group_en\": " + JsonString(t.groupEn) + ", \"label\": " + JsonString(t.label) +
           ", \"label_en\": " + JsonString(t.labelEn) + ", \"rate\": " + Number(t.figures.rate) +
           ", \"error\": " + Number(t.figures.error) + ", \"error_percent\": " + Number(t.figures.errorPercent) +
           ", \"clocks_percent\": " + Number(t.figures.clocksPercent) + "}";
    out += i + 1 < results.tests.size() ? ",\n" : "\n";
  }
  return out + "  ]\n}\n";
}

std::string ToCsv(const Results& results, const Machine& machine) {
  const auto ghz = results.frequencyGhz;
  const std::string machineFields = CsvField(machine.description) + "," + CsvField(machine.clock) + "," +
                                    CsvField(machine.cpu) + "," + (machine.mhz ? Number(*machine.mhz) : "") + "," +
                                    CsvField(results.frequencyTyped.value_or("")) + "," + (ghz ? Number(*ghz) : "") +
                                    "," + (results.complete ? "true" : "false") + "," +
                                    LostTicks(machine).value_or("") + "," + CalibrationHolds(results).value_or("");
  std::string out =
      "number,group,group_en,label,label_en,rate,error,error_percent,clocks_percent,"
      "machine,clock,cpu,mhz,frequency_typed,frequency_ghz,complete,lost_ticks,calibration_holds\r\n";
  for (const TestResult& t : results.tests) {
    out += std::to_string(t.number) + "," + CsvField(t.group) + "," + CsvField(t.groupEn) + "," + CsvField(t.label) +
           "," + CsvField(t.labelEn) + "," + Number(t.figures.rate) + "," + Number(t.figures.error) + "," +
           Number(t.figures.errorPercent) + "," + Number(t.figures.clocksPercent) + "," + machineFields + "\r\n";
  }
  return out;
}

}  // namespace results
