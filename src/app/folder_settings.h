// A folder's settings under its rule of folder_rules.txt, shared by a run and -check so
// that the check shows exactly what a run would apply.
#pragma once

#include "clean/events.h"
#include "config/folder_rules.h"

namespace app {

// The keys `rule` gives, and `options` (the command line's) for the others.
inline clean::FolderSettings WithRule(const clean::FolderSettings& options,
                                      const config::FolderRule& rule) {
  return {rule.days.value_or(options.days),       rule.keepNewest.value_or(options.keepNewest),
          rule.deep.value_or(options.deep),       rule.trash.value_or(options.trash),
          rule.protect.value_or(options.protect), {}};
}

}  // namespace app
