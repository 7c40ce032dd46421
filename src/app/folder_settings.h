// The folder settings the command line gives, shared by a run and -check so that the
// check shows exactly what a run would apply. cli/ sits beside config/ and cannot use its
// description of the settings, so this is where the option set meets it.
#pragma once

#include "cli/options.h"
#include "config/folder_settings.h"

namespace app {

// -days, -keep-newest, -deep, -trash and -protect (its patterns as the option parser split
// and checked them), for a folder without a rule of its own.
inline config::FolderSettings CommandLineSettings(const cli::Options& options) {
  config::FolderSettings settings;
  settings.days = options.days;
  settings.keepNewest = options.keepNewest;
  settings.deep = options.deep;
  settings.trash = options.trash;
  settings.protect = options.protectPatterns;
  return settings;
}

}  // namespace app
