// The three ways a run takes an item out of its folder or puts it back: a deletion for
// good, a move to the recycle bin and a restore from it. Each has an address of its own
// for one item, and a name that a batch member gives it. The service takes the same body
// for all three, and answers each alike (drive/file_ref.h).
#pragma once

#include <string_view>

namespace drive {

enum class Removal { kDelete, kTrash, kRestore };

// The path below the API base for one item: "/v3/file/delete", "/v2/recyclebin/trash",
// "/v2/recyclebin/restore".
std::string_view SinglePath(Removal removal);
// The "url" of a batch member: "/file/delete", "/recyclebin/trash", "/recyclebin/restore".
std::string_view BatchUrl(Removal removal);

}  // namespace drive
