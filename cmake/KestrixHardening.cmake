# The hardening a Debian build of any program gets: fortified library calls,
# stack protector, read-only relocations bound at start (relro, now) and a
# position-independent executable. The flags come from dpkg-buildflags where
# it is installed (so they follow the distribution), else from the same set
# written out here.
#
# Only for the optimised build types: _FORTIFY_SOURCE needs optimisation
# (at -O0 it warns, which -Werror turns into a failed build), and the
# sanitizer and fuzz builds check memory their own way.

option(KESTRIX_HARDEN "Build the optimised build types with the distribution's hardening flags" ON)

set(KESTRIX_HARDENED OFF)
if(KESTRIX_HARDEN AND NOT KESTRIX_SANITIZE AND NOT KESTRIX_BUILD_FUZZERS
   AND CMAKE_BUILD_TYPE MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
  set(KESTRIX_HARDENED ON)
endif()

# Keeps of `flags` only the hardening ones: dpkg-buildflags also gives -g,
# -O2 and paths, which the build type sets already.
function(_kestrix_hardening_only out flags)
  separate_arguments(flags UNIX_COMMAND "${flags}")
  set(kept "")
  foreach(f ${flags})
    if(f MATCHES "^-D_FORTIFY_SOURCE=|^-fstack-protector|^-fstack-clash-protection$|^-fcf-protection|^-Wl,-z,(relro|now)$|^-Wformat|^-Werror=format-security$")
      list(APPEND kept ${f})
    endif()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
endfunction()

if(KESTRIX_HARDENED)
  set(_kx_compile -D_FORTIFY_SOURCE=2 -fstack-protector-strong -Wformat -Werror=format-security)
  set(_kx_link -Wl,-z,relro -Wl,-z,now)
  find_program(KESTRIX_DPKG_BUILDFLAGS dpkg-buildflags)
  if(KESTRIX_DPKG_BUILDFLAGS)
    set(_kx_got "")
    foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
      execute_process(
        COMMAND ${CMAKE_COMMAND} -E env DEB_BUILD_MAINT_OPTIONS=hardening=+all
                ${KESTRIX_DPKG_BUILDFLAGS} --get ${kind}
        OUTPUT_VARIABLE _kx_${kind} OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE _kx_rc)
      if(NOT _kx_rc EQUAL 0)
        set(_kx_got "failed")
      endif()
    endforeach()
    if(NOT _kx_got STREQUAL "failed")
      _kestrix_hardening_only(_kx_compile "${_kx_CPPFLAGS} ${_kx_CXXFLAGS}")
      _kestrix_hardening_only(_kx_link "${_kx_LDFLAGS}")
    endif()
  endif()
  # A compiler that fortifies by default would warn of a second definition.
  if(_kx_compile MATCHES "-D_FORTIFY_SOURCE=")
    list(PREPEND _kx_compile -U_FORTIFY_SOURCE)
  endif()
  add_compile_options(${_kx_compile})
  add_link_options(${_kx_link})
  # PIE through CMake, which knows the compiler's spelling of it.
  include(CheckPIESupported)
  check_pie_supported(LANGUAGES CXX)
  set(CMAKE_POSITION_INDEPENDENT_CODE ON)
  string(JOIN " " _kx_shown ${_kx_compile} ${_kx_link} PIE)
  message(STATUS "Hardening: ${_kx_shown}")
endif()
