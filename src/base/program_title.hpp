#pragma once
// The program's name as the user sees it: the window's title and the title of the boxes it shows on its own
// behalf, outside any task.

namespace lumo {

inline constexpr const char* PROGRAM_TITLE = "Lumo File Sorter";

}  // namespace lumo
