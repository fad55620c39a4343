# The program is built in layers, one static library per folder of src/:
#
#   platform -> engines -> workspace -> sitelist -> expansion -> reports
#     -> run -> session -> services -> ui, cli -> app
#
# Each layer names the layers it may use (USES) and the guarded outside
# headers it may include (HEADERS: "curl/", "zip.h", "openssl/", "Q" for Qt).
# The same USES list links the library, and scripts/check-layers.py, run by
# the test suite, refuses any include a file's layer has not declared.

set_property(GLOBAL PROPERTY KESTRIX_LAYER_RULES "")

# The program's own code is held to a stricter set of warnings than the
# tests: no shadowed names and no silently narrowing conversions (GCC's
# meaning of -Wconversion; clang's also counts sign changes). A library that
# cannot meet one names it in WAIVE with the reason beside the call.
function(_kestrix_strict_warnings target)
  cmake_parse_arguments(PARSE_ARGV 1 L "" "" "WAIVE")
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(strict -Wshadow -Wconversion)
    foreach(w ${L_WAIVE})
      list(REMOVE_ITEM strict ${w})
    endforeach()
    target_compile_options(${target} PRIVATE ${strict})
  endif()
endfunction()

function(_kestrix_record_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 L "" "" "USES;HEADERS")
  string(JOIN " " uses ${L_USES})
  string(JOIN " " headers ${L_HEADERS})
  set_property(GLOBAL APPEND PROPERTY KESTRIX_LAYER_RULES "${name}: ${uses} | ${headers}")
endfunction()

# kestrix_layer(<name> SOURCES ... [USES layer...] [HEADERS prefix...] [LIBS target...]
#               [WAIVE -Wshadow|-Wconversion...])
# A library of src/<name>/ with src/ as its include root.
function(kestrix_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 L "" "" "SOURCES;USES;HEADERS;LIBS;WAIVE")
  add_library(${name} STATIC ${L_SOURCES})
  _kestrix_strict_warnings(${name} WAIVE ${L_WAIVE})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${L_USES} ${L_LIBS})
  _kestrix_record_layer(${name} USES ${L_USES} HEADERS ${L_HEADERS})
endfunction()

# kestrix_program(<target> LAYER <folder> SOURCES ... [USES ...] [HEADERS ...] [LIBS ...]
#                 [WAIVE ...])
# A program whose sources are the folder src/<folder>/.
function(kestrix_program target)
  cmake_parse_arguments(PARSE_ARGV 1 L "" "LAYER" "SOURCES;USES;HEADERS;LIBS;WAIVE")
  add_executable(${target} ${L_SOURCES})
  _kestrix_strict_warnings(${target} WAIVE ${L_WAIVE})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${target} PRIVATE ${L_USES} ${L_LIBS})
  _kestrix_record_layer(${L_LAYER} USES ${L_USES} HEADERS ${L_HEADERS})
endfunction()

# Writes the declared rules for the check, one layer per line.
function(kestrix_write_layer_rules file)
  get_property(rules GLOBAL PROPERTY KESTRIX_LAYER_RULES)
  string(JOIN "\n" text ${rules})
  file(WRITE ${file} "${text}\n")
endfunction()
