// The files and directories tests read, by name. A test's build names them on
// the compile line as macros (ORVANE_MODULE_PATH, ORVANE_GOLDEN_DIR, ...) that
// stand for these symbols; the paths themselves are in a small source generated
// per test program (orvane_test_paths in tests/CMakeLists.txt). Kept off the
// compile line, they leave a test's objects the same in every clone of the
// tree, so a fresh clone takes them from the compiler cache.
#pragma once

extern "C" {
extern const char orvane_test_path_orvane_module_path[];
extern const char orvane_test_path_orvane_golden_dir[];
extern const char orvane_test_path_orvane_selftest_plugin[];
extern const char orvane_test_path_orvane_ui_test_data[];
extern const char orvane_test_path_mts_stub_library[];
extern const char orvane_test_path_mts_stub_no_note_library[];
extern const char orvane_test_path_media_file_writer[];
extern const char orvane_test_path_not_ffmpeg_library[];
extern const char orvane_test_path_ffmpeg_search_dir[];
}
