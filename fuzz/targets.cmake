# SPDX-License-Identifier: MIT
# The fuzz targets, one list for the libFuzzer build (fuzz/CMakeLists.txt) and
# for the corpus replays under ctest (tests/CMakeLists.txt): calls
# FUNCTION(target source method libraries...) for each, with the method number
# a round-trip target tests (-1 for the others).
function(moxta_fuzz_targets function)
  set(method 0)
  foreach(codec sixpack lzhuf kezrle kezrle2)
    cmake_language(CALL ${function} expand_${codec} expand_${codec}.cc -1 moxta_methods)
    cmake_language(CALL ${function} roundtrip_${codec} roundtrip.cc ${method} moxta_methods)
    math(EXPR method "${method} + 1")
  endforeach()
  cmake_language(CALL ${function} archive_reader archive_reader.cc -1 moxta_container_read
                 moxta_methods)
  cmake_language(CALL ${function} config_reader config_reader.cc -1 moxta_gateway)
endfunction()
