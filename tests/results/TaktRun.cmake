# One whole TAKT.EXE run in takt-pc on the virtual clock, kept as a
# transcript, a screen dump and piped plain text; takt-results must read
# every test of the catalogue (CATALOGUE, its table) from the transcript and
# the plain text, refuse the 25-row screen (the run scrolled off it) unless
# --partial, refuse an output that is its input and figures too large for a
# number, and leave no file behind when it refuses.

# The catalogue's test lines, with ',' for ';' so that a line is one list item.
file(READ ${CATALOGUE} table)
string(REPLACE ";" "," table "${table}")
string(REGEX MATCHALL "(^|\n)test\t[^\n]*" tests "${table}")
list(LENGTH tests test_count)
list(GET tests -1 last_test)
string(REGEX REPLACE ".*\t" "" last_label_en "${last_test}")
math(EXPR last_index "${test_count} - 1")
math(EXPR csv_rows "${test_count} + 1")

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
execute_process(
  COMMAND ${TAKT_PC} --clock virtual --cpu uniform --mhz 5 --keys "0.005\\r\\r" --time-limit 240
          --transcript ${WORK}/run.transcript --screen ${WORK}/run.screen ${TAKT_EXE}
  INPUT_FILE /dev/null OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "takt-pc ended with ${status}")
endif()
execute_process(
  COMMAND ${TAKT_PC} --clock virtual --cpu uniform --mhz 5 --keys "0.005\\r\\r" --time-limit 240 ${TAKT_EXE}
  INPUT_FILE /dev/null OUTPUT_FILE ${WORK}/run.txt RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "takt-pc (piped) ended with ${status}")
endif()

function(results expect input output)
  execute_process(COMMAND ${TAKT_RESULTS} ${ARGN} ${WORK}/${input} ${WORK}/${output}
                  RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL expect)
    message(FATAL_ERROR "takt-results ${input} ${output}: status ${status}, not ${expect}: ${err}")
  endif()
endfunction()

results(0 run.transcript transcript.json --machine "takt-pc" --clock virtual --cpu uniform --mhz 5)
results(0 run.txt plain.json --machine "takt-pc" --clock virtual --cpu uniform --mhz 5)
results(0 run.transcript transcript.csv)
results(1 run.screen screen.json)
results(0 run.screen screen.json --partial)
results(0 run.txt lost.json --lost-ticks 7)

file(READ ${WORK}/transcript.json transcript)
file(READ ${WORK}/plain.json plain)
if(NOT transcript STREQUAL plain)
  message(FATAL_ERROR "the transcript and the plain text give different results")
endif()
string(JSON count LENGTH "${transcript}" tests)
string(JSON complete GET "${transcript}" complete)
string(JSON mhz GET "${transcript}" machine mhz)
string(JSON ghz GET "${transcript}" machine frequency_typed)
string(JSON last GET "${transcript}" tests ${last_index} label_en)
string(REPLACE ";" "," last "${last}")
string(JSON clocks GET "${transcript}" tests 2 clocks_percent)
string(JSON calibration GET "${transcript}" calibration_holds)
string(JSON unknown_lost TYPE "${transcript}" lost_ticks)
file(READ ${WORK}/lost.json lost_json)
string(JSON lost GET "${lost_json}" lost_ticks)
if(NOT count EQUAL test_count OR NOT complete STREQUAL "ON" OR NOT mhz EQUAL 5 OR NOT ghz STREQUAL "0.005"
   OR NOT last STREQUAL last_label_en OR NOT clocks EQUAL 100
   OR NOT calibration STREQUAL "ON" OR NOT unknown_lost STREQUAL "NULL" OR NOT lost EQUAL 7)
  message(FATAL_ERROR "unexpected results: ${count} tests, complete ${complete}, ${mhz} MHz, ${ghz} GHz, "
                      "last ${last}, mov ax, bx at ${clocks}%, calibration check ${calibration}, "
                      "lost ticks ${unknown_lost} and ${lost}")
endif()
file(READ ${WORK}/transcript.csv csv)
string(REGEX REPLACE "[^\n]" "" ends "${csv}")
string(LENGTH "${ends}" rows)
if(NOT rows EQUAL csv_rows)
  message(FATAL_ERROR "the CSV file has ${rows} rows, not a header and ${test_count}")
endif()

# Standard output: JSON unless --format says CSV; the CSV says what the
# JSON says of the run (the frequency typed, whether it is complete).
execute_process(COMMAND ${TAKT_RESULTS} ${WORK}/run.txt - OUTPUT_VARIABLE stdout_json RESULT_VARIABLE json_status
                TIMEOUT 30)
execute_process(COMMAND ${TAKT_RESULTS} --format csv ${WORK}/run.txt - OUTPUT_VARIABLE stdout_csv
                RESULT_VARIABLE csv_status TIMEOUT 30)
string(JSON stdout_count ERROR_VARIABLE json_error LENGTH "${stdout_json}" tests)
if(NOT json_status EQUAL 0 OR NOT stdout_count EQUAL test_count OR NOT csv_status EQUAL 0
   OR NOT stdout_csv MATCHES "^number,[^\n]*,frequency_typed,frequency_ghz,complete,[^\n]*\n[^\n]*,0\\.005,0\\.005,true,")
  message(FATAL_ERROR "takt-results to standard output: status ${json_status} and ${csv_status}, "
                      "${stdout_count} tests (${json_error}), CSV ${stdout_csv}")
endif()

# A refused input writes nothing, and leaves an older file as it was.
file(WRITE ${WORK}/old.json "kept")
results(1 run.screen old.json)
file(READ ${WORK}/old.json old)
file(GLOB leftovers ${WORK}/old.json.*)
if(NOT old STREQUAL "kept" OR leftovers)
  message(FATAL_ERROR "a refused input changed old.json or left ${leftovers}")
endif()

# Refused before anything is written, with status and message: an output
# that is the input (by name, through a link, as standard input), a
# directory, a figure or frequency too large for a number, a rate that is
# none. The input stays as it was, and no output or temporary appears.
file(SHA256 ${WORK}/run.transcript transcript_sum)
file(CREATE_LINK ${WORK}/run.transcript ${WORK}/soft.json SYMBOLIC)
file(CREATE_LINK ${WORK}/run.transcript ${WORK}/hard.json)
file(READ ${WORK}/run.txt plain_text)
string(REPEAT 9 400 nines)
string(REGEX MATCH "пустой цикл while[^\n]*" first_line "${plain_text}")
string(REPLACE "${first_line}" "пустой цикл while n<>0 do n:=n-1; {n: real}=${nines} (+-536) (0.3%) (100%)"
       huge_text "${plain_text}")
file(WRITE ${WORK}/huge.txt "${huge_text}")
string(REPLACE "GHz(например, 3.066)=0.005" "GHz(например, 3.066)=1e400" huge_frequency "${plain_text}")
file(WRITE ${WORK}/huge-frequency.txt "${huge_frequency}")
file(MAKE_DIRECTORY ${WORK}/folder)
function(refused expect message input output)
  cmake_parse_arguments(ARG "" "STDIN" "" ${ARGN})
  set(stdin)
  if(ARG_STDIN)
    set(stdin INPUT_FILE ${WORK}/${ARG_STDIN})
  endif()
  execute_process(COMMAND ${TAKT_RESULTS} ${ARG_UNPARSED_ARGUMENTS} ${input} ${WORK}/${output} ${stdin}
                  RESULT_VARIABLE status ERROR_VARIABLE err TIMEOUT 30)
  file(SHA256 ${WORK}/run.transcript sum)
  file(GLOB leftovers ${WORK}/${output}.*)
  if(NOT status EQUAL expect OR NOT err MATCHES "${message}" OR NOT sum STREQUAL transcript_sum OR leftovers)
    message(FATAL_ERROR "takt-results ${input} ${output}: status ${status}, not ${expect}; "
                        "message \"${err}\", not \"${message}\"; the transcript changed or ${leftovers} left")
  endif()
endfunction()
refused(3 "run.transcript is the input file: the results would replace it" ${WORK}/run.transcript run.transcript
        --format json)
refused(3 "soft.json is the input file" ${WORK}/run.transcript soft.json)
refused(3 "hard.json is the input file" ${WORK}/run.transcript hard.json)
refused(3 "soft.json is the input file \\(standard input\\)" - soft.json STDIN run.transcript)
refused(3 "cannot read .*folder: it is a directory" ${WORK}/folder out.json)
refused(1 "huge.txt: line [0-9]+: a figure too large for a number: пустой цикл" ${WORK}/huge.txt huge.json)
refused(1 "line [0-9]+: the frequency typed, 1e400, is too large for a number" ${WORK}/huge-frequency.txt huge.json)
refused(2 "--mhz takes a positive number, not 1e999" ${WORK}/run.txt huge.json --mhz 1e999)
refused(2 "--lost-ticks takes a whole number, not -1" ${WORK}/run.txt huge.json --lost-ticks -1)
foreach(output huge.json out.json)
  if(EXISTS ${WORK}/${output})
    message(FATAL_ERROR "a refused run wrote ${output}")
  endif()
endforeach()

# A run whose second line is not the first's: written, its check false, and
# the user told.
string(REGEX REPLACE "\n(2 пустых цикла минус пустой)=[^\n]*" "\n\\1=40.1 тыс (+-442) (1.1%) (12.5 тыс%)"
       disturbed_text "${plain_text}")
file(WRITE ${WORK}/disturbed.txt "${disturbed_text}")
execute_process(COMMAND ${TAKT_RESULTS} ${WORK}/disturbed.txt ${WORK}/disturbed.json
                RESULT_VARIABLE status ERROR_VARIABLE err TIMEOUT 30)
file(READ ${WORK}/disturbed.json disturbed_json)
string(JSON calibration GET "${disturbed_json}" calibration_holds)
if(NOT status EQUAL 0 OR NOT calibration STREQUAL "OFF" OR NOT err MATCHES "the calibration check fails")
  message(FATAL_ERROR "a disturbed run: status ${status}, calibration_holds ${calibration}, message \"${err}\"")
endif()

# The comparison plot from both kinds of results file, a published-count
# table beside them; a file that is no results file is refused.
file(WRITE ${WORK}/published.tsv "# one clock each\nnumber\tclocks\n3\t1\n4\t1\n")
foreach(picture plot.png plot.svg)
  execute_process(COMMAND ${PLOT_RESULTS} ${WORK}/${picture} ${WORK}/transcript.json ${WORK}/transcript.csv
                          --published ${WORK}/published.tsv
                  RESULT_VARIABLE status ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "plot-results ${picture}: status ${status}: ${err}")
  endif()
endforeach()
file(READ ${WORK}/plot.png signature LIMIT 4 HEX)
file(READ ${WORK}/plot.svg svg)
if(NOT signature STREQUAL "89504e47" OR NOT svg MATCHES "<svg")
  message(FATAL_ERROR "plot-results wrote no PNG or SVG picture")
endif()
execute_process(COMMAND ${PLOT_RESULTS} ${WORK}/bad.png ${WORK}/run.transcript
                RESULT_VARIABLE status ERROR_VARIABLE err)
if(NOT status EQUAL 1 OR EXISTS ${WORK}/bad.png)
  message(FATAL_ERROR "plot-results took a transcript as results: status ${status}: ${err}")
endif()
