# Engine layer: the only code that talks to libraries.
td_library(td_fsm DIRS src/platform/fsm)
td_library(td_device DIRS src/platform/device DEPS PkgConfig::SDL2)
td_library(td_core DIRS src/platform/core src/platform/resources
  DEPS td_device nlohmann_json::nlohmann_json PkgConfig::PUGIXML Threads::Threads)
td_library(td_physics DIRS src/platform/physics DEPS td_core PkgConfig::BULLET)
# The physics library's hull computer, copied in with faster products: its text stays as it came,
# so its warnings are not ours to fix.
set_source_files_properties(${CMAKE_SOURCE_DIR}/src/platform/physics/HullComputer.cpp PROPERTIES COMPILE_OPTIONS -w)
td_library(td_slicer DIRS src/platform/slicer DEPS td_core td_physics td_media PkgConfig::BULLET)
td_library(td_media DIRS src/platform/render src/platform/ui src/platform/anim src/platform/audio src/platform/input
  DEPS td_core PkgConfig::SDL2 ${TD_MIXER_LIB} PkgConfig::EPOXY)
if(NOT TD_MIXER)
  target_compile_definitions(td_media PRIVATE TD_NO_MIXER)
endif()
if(EMSCRIPTEN)
  # The page's data file puts the assets here (see app/CMakeLists.txt).
  target_compile_definitions(td_core PRIVATE TD_DEFAULT_ASSETS_DIR="/assets")
else()
  target_compile_definitions(td_core PRIVATE TD_DEFAULT_ASSETS_DIR="${CMAKE_SOURCE_DIR}/assets")
endif()
set(TD_ENGINE_LIBS td_fsm td_device td_core td_physics td_slicer td_media)

# Game code: only includes src/platform headers. Each folder is its own library so a half-built
# folder never stops the others from building and testing.
td_library(td_defs FILES src/gameplay/GameDefine.cpp DEPS td_core)
td_library(td_motion DIRS src/motion DEPS td_physics td_core td_device)
td_library(td_util DIRS src/util DEPS td_media td_core td_device)
td_library(td_services DIRS src/services DEPS td_motion td_defs td_media td_core td_device)
td_library(td_camera DIRS src/camera DEPS td_motion td_defs td_media td_core td_device)
td_library(td_game DIRS src/flow src/gameplay EXCLUDE src/gameplay/GameDefine.cpp
  DEPS td_camera td_services td_motion td_util td_defs ${TD_ENGINE_LIBS})
set(TD_GAME_LIBS td_game td_camera td_services td_util td_motion td_defs)

td_tests(test_fsm DIRS tests/platform/fsm LIBS td_fsm)
td_tests(test_device DIRS tests/platform/device LIBS td_device)
td_tests(test_core DIRS tests/platform/core tests/platform/resources LIBS td_core td_device)
td_tests(test_physics DIRS tests/platform/physics LIBS td_core td_device td_physics)
td_tests(test_slicer DIRS tests/platform/slicer LIBS td_core td_device td_physics td_slicer td_media)
td_tests(test_media DIRS tests/platform/render tests/platform/ui tests/platform/anim tests/platform/audio
  tests/platform/input LIBS td_media td_core td_device)
td_tests(test_motion DIRS tests/motion LIBS td_motion td_physics td_core td_device)
td_tests(test_util DIRS tests/util LIBS td_util td_media td_core td_device)
td_tests(test_services DIRS tests/services LIBS td_services td_motion td_defs td_media td_core td_device)
# Its own program: it replaces operator new to count every allocation.
td_tests(test_camera DIRS tests/camera LIBS td_camera td_motion td_defs td_media td_core td_device)
td_tests(test_game DIRS tests/flow tests/gameplay LIBS ${TD_GAME_LIBS} ${TD_ENGINE_LIBS})
add_test(NAME AssetReads.OnlyThroughTheAssetLayer COMMAND bash ${CMAKE_SOURCE_DIR}/tests/checks/asset_reads.sh)

if(EXISTS ${CMAKE_SOURCE_DIR}/app/CMakeLists.txt)
  add_subdirectory(app)
endif()
if(TD_BENCH AND EXISTS ${CMAKE_SOURCE_DIR}/bench/CMakeLists.txt)
  add_subdirectory(bench)
endif()
if(TD_FUZZ AND EXISTS ${CMAKE_SOURCE_DIR}/fuzz/CMakeLists.txt)
  add_subdirectory(fuzz)
endif()
