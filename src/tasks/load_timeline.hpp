#pragma once
// Start-up reads back the timeline that earlier runs saved, so that closing the window or a restart after
// an install does not throw away what processing learnt from the user's media. The reading runs on a
// background task's worker: a large timeline takes longer than a frame to read, and while it is read the
// timeline slot is held, as for any task, so nothing can use or replace the timeline half-way.
#include <chrono>
#include <memory>

#include "base/error.hpp"
#include "engine/task.hpp"
#include "engine/val_hold.hpp"
#include "timeline/fact_journal.hpp"
#include "timeline/timeline.hpp"

namespace lumo {

inline constexpr const char* LOAD_TIMELINE_NAME = "load timeline";
inline constexpr const char* LOAD_TIMELINE_LABEL = "Load Timeline";
inline constexpr const char* LOAD_TIMELINE_RUNNING = "reading the saved timeline";
inline constexpr const char* TIMELINE_SET_ASIDE_START =
    "The saved timeline could not be read. It was moved to ";
inline constexpr const char* TIMELINE_SET_ASIDE_END = ", and the project starts with an empty timeline.";
inline constexpr const char* TIMELINE_NOT_SET_ASIDE =
    "The saved timeline could not be read, nor moved aside. The project starts with an empty timeline.";

// The timeline of the configuration folder's timeline.json: the empty timeline when there is no file (or
// no per-user folder to hold one). A file that cannot be read whole is moved aside (set_aside_held_file,
// `now` naming it) and never read in part; the error then says why and where the file is now.
Result<Timeline> load_saved_timeline(std::chrono::system_clock::time_point now);

// "timeline.json could not be written; the facts of the fact journal are kept in <journal> and will be read
// again at the next start"
inline constexpr const char* JOURNAL_FACTS_KEPT_START =
    "timeline.json could not be written; the facts of the fact journal are kept in ";
inline constexpr const char* JOURNAL_FACTS_KEPT_END = " and will be read again at the next start";

// The background task start-up queues first: it holds the timeline while its worker reads the file and
// adds the facts of the fact journal that the file does not hold yet (a run ended while processing moved
// files). It puts back what was read without writing it again, unless the journal added facts: then they
// are written into timeline.json, and only then does the journal go. When the file was unreadable its
// error is told once, and the slot holds the journal's facts alone, or the empty timeline it held at start.
std::unique_ptr<Task> new_load_timeline_task();

// The journal of the configuration folder's timeline.json, which processing records its facts in.
FactJournal config_fact_journal();

// To be called after every give-back of the timeline: the journal goes once timeline.json holds its facts,
// set aside when records of it did not read (the state remembers it so). The error tells where it is then.
Status forget_folded_config_facts(AppState& state);

// For a processing run that ended without giving its timeline back: the timeline the slot shows, with the
// facts of the journal added, is put back (and written), so that the facts of the files it did move are
// not lost with its worker. The journal goes once timeline.json holds its facts, and stays at its name,
// which the error tells, where it does not; records of it that do not read are told, naming where the
// whole journal is kept.
Status fold_fact_journal_into(AppState& state);

}  // namespace lumo
