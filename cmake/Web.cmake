# The web build (emscripten): the libraries come from build/web-deps/prefix, compiled for
# WebAssembly from Debian's source packages by scripts/setup-web.sh, under the same target names
# the desktop build gets from pkg-config, so the library lists above stay as they are.
set(TD_WEB_PREFIX ${CMAKE_SOURCE_DIR}/build/web-deps/prefix CACHE PATH "Libraries built for the web")
if(NOT EXISTS ${TD_WEB_PREFIX}/lib/libSDL2.a)
  message(FATAL_ERROR "no web libraries in ${TD_WEB_PREFIX}: run scripts/setup-web.sh (make web does)")
endif()

function(td_web_library name)
  cmake_parse_arguments(A "" "" "LIBS;OPTIONS;LINK_OPTIONS" ${ARGN})
  add_library(${name} INTERFACE IMPORTED GLOBAL)
  set(files)
  foreach(l ${A_LIBS})
    if(NOT EXISTS ${TD_WEB_PREFIX}/lib/lib${l}.a)
      message(FATAL_ERROR "${TD_WEB_PREFIX}/lib/lib${l}.a is missing: run scripts/setup-web.sh")
    endif()
    list(APPEND files ${TD_WEB_PREFIX}/lib/lib${l}.a)
  endforeach()
  set_target_properties(${name} PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${ARGN_INCLUDES}"
    INTERFACE_LINK_LIBRARIES "${files}"
    INTERFACE_COMPILE_OPTIONS "${A_OPTIONS}"
    INTERFACE_LINK_OPTIONS "${A_LINK_OPTIONS}")
endfunction()

set(inc ${TD_WEB_PREFIX}/include)
set(ARGN_INCLUDES ${inc}/SDL2 ${inc})
td_web_library(PkgConfig::SDL2 LIBS SDL2)
td_web_library(PkgConfig::SDL2_MIXER LIBS SDL2_mixer)
set(ARGN_INCLUDES ${inc}/bullet ${inc})
td_web_library(PkgConfig::BULLET LIBS BulletSoftBody BulletDynamics BulletCollision LinearMath)
set(ARGN_INCLUDES ${inc})
td_web_library(PkgConfig::PUGIXML LIBS pugixml)
# WebGL 2 through emscripten's GLES3 headers: nothing to link beyond the flags on the program.
td_web_library(PkgConfig::EPOXY)
td_web_library(nlohmann_json::nlohmann_json)
td_web_library(Threads::Threads)

# The game reports bad data by throwing; emscripten only catches exceptions when asked to.
add_compile_options(-fexceptions)
add_link_options(-fexceptions)
# The web toolchain's coroutines live under their draft name (see Routine.h).
add_compile_options(-Wno-deprecated-experimental-coroutine)
