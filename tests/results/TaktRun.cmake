# One whole TAKT.EXE run in takt-pc on the virtual clock, kept as a
# transcript, a screen dump and piped plain text; takt-results must read
# every test of the catalogue (CATALOGUE, its table) from the transcript and
# the plain text, refuse the 25-row screen (the run scrolled off it) unless
# --partial, and leave no file behind when it refuses.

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
if(NOT count EQUAL test_count OR NOT complete STREQUAL "ON" OR NOT mhz EQUAL 5 OR NOT ghz STREQUAL "0.005"
   OR NOT last STREQUAL last_label_en OR NOT clocks EQUAL 100)
  message(FATAL_ERROR "unexpected results: ${count} tests, complete ${complete}, ${mhz} MHz, ${ghz} GHz, "
                      "last ${last}, mov ax, bx at ${clocks}%")
endif()
file(READ ${WORK}/transcript.csv csv)
string(REGEX REPLACE "[^\n]" "" ends "${csv}")
string(LENGTH "${ends}" rows)
if(NOT rows EQUAL csv_rows)
  message(FATAL_ERROR "the CSV file has ${rows} rows, not a header and ${test_count}")
endif()

# A refused input writes nothing, and leaves an older file as it was.
file(WRITE ${WORK}/old.json "kept")
results(1 run.screen old.json)
file(READ ${WORK}/old.json old)
file(GLOB leftovers ${WORK}/old.json.*)
if(NOT old STREQUAL "kept" OR leftovers)
  message(FATAL_ERROR "a refused input changed old.json or left ${leftovers}")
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
