#pragma once
// One window per project: a second start on a project that a running copy holds tells the user and ends,
// before it reads, writes, folds or clears anything of the project's.
namespace lumo {

inline constexpr const char* ALREADY_OPEN_TEXT = "This project is already open in another window.";
// "The project could not be locked against a second window: <reason>", on standard error and in a warning box
inline constexpr const char* LOCK_FAILED = "The project could not be locked against a second window: ";

// Takes the project for this copy of the program, for its whole life; call it before anything touches the
// project's files. False when another copy holds it: the user has been told, in an error box, and the copy
// must end. A lock that cannot be taken at all (a file system without locks) does not keep the user from
// their project: it is told on standard error and in a warning box, and the copy goes on once the box is
// closed (at once where no box can be shown).
bool claim_project();

}  // namespace lumo
