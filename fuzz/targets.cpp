// The fuzz targets' start (a scratch directory, paths kept outside it), and a target by its name.
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "runs.h"

namespace zorpfuzz {

namespace {

// Set only after every step of prepareScratch has worked, so removeScratch deletes nothing but a
// directory made there.
std::filesystem::path g_scratch;

// Runs at a normal exit. std::abort skips atexit handlers, so after a reported problem the
// directory and its files stay.
void removeScratch() {
  std::error_code ignored;
  std::filesystem::remove_all(g_scratch, ignored);
}

}  // namespace

bool prepareScratch(const std::string& font) {
  std::string pattern = (std::filesystem::temp_directory_path() / "zorp-fuzz-XXXXXX").string();
  // mkdtemp writes the real name over the X's, so pattern holds the directory's path from here on.
  if (!mkdtemp(pattern.data())) return false;
  std::error_code error;
  // Copied before the chdir, so that a relative font path still counts from the starting
  // directory.
  std::filesystem::copy_file(font, std::filesystem::path(pattern) / "FONT.DAT", error);
  if (error || ::chdir(pattern.c_str()) != 0) return false;
  g_scratch = pattern;
  std::atexit(removeScratch);
  return true;
}

void keepPathsOutside(int* argc, char*** argv) {
  // Static because *argc and *argv are left describing them after the return.
  static std::vector<std::string> args;
  static std::vector<char*> pointers;
  std::filesystem::path here = std::filesystem::current_path();
  bool prefixed = false;
  for (int i = 0; i < *argc; ++i) {
    std::string a = (*argv)[i];
    // Started in /work, the word corpus becomes /work/corpus; words starting with a dash are kept
    // as they are.
    if (i > 0 && !a.empty() && a[0] != '-') a = std::filesystem::absolute(a).string();
    prefixed |= a.rfind("-artifact_prefix=", 0) == 0 || a.rfind("-exact_artifact_path=", 0) == 0;
    args.push_back(a);
  }
  if (!prefixed) args.push_back("-artifact_prefix=" + here.string() + "/");
  // Pointers are taken after the last push_back, which could have moved the strings.
  for (auto& a : args) pointers.push_back(a.data());
  pointers.push_back(nullptr);
  *argc = static_cast<int>(args.size());
  *argv = pointers.data();
}

void initializeTarget(int* argc, char*** argv, const char* builtFont) {
  // Must come before prepareScratch, which changes the current directory that relative paths count
  // from.
  keepPathsOutside(argc, argv);
  const char* font = std::getenv("ZORP_FONT_DAT");
  // An empty ZORP_FONT_DAT counts as not set.
  if (!prepareScratch(font && *font ? font : builtFont)) {
    std::fprintf(stderr, "cannot make a scratch directory with FONT.DAT\n");
    std::abort();
  }
}

const Target& targetNamed(std::string_view name) {
  for (const Target& target : kTargets) {
    if (name == target.name) return target;
  }
  // The precision bounds the print, since a string_view need not end in a NUL.
  std::fprintf(stderr, "no fuzz target %.*s\n", static_cast<int>(name.size()), name.data());
  std::abort();
}

}  // namespace zorpfuzz
