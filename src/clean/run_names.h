// The run's records and events under the names the cleaning uses for them: they live in
// run/ (and a folder's settings in config/), where the outputs read them too, and the
// cleaning is the one room that speaks of them all the time.
#pragma once

#include "config/folder_settings.h"
#include "run/events.h"

namespace clean {

using config::FolderSettings;
using run::DueItem;
using run::FolderCounts;
using run::ItemOutcome;
using run::Observer;
using run::ShownName;
using run::Skip;
using run::Spared;
using run::Tally;
using run::Weight;

}  // namespace clean
