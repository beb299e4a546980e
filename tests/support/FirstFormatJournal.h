#pragma once

// The run journal as its first format (version 1) left it: the tables without their rows, and
// the version. For the tests of what today's programs do with a journal an older version wrote.
namespace test_support {

inline constexpr const char* kFirstFormatJournal = R"(
CREATE TABLE runs (
  id INTEGER PRIMARY KEY,
  server TEXT NOT NULL, file_id TEXT NOT NULL, created TEXT NOT NULL, database_name TEXT NOT NULL,
  old_code TEXT NOT NULL, new_code TEXT NOT NULL, merge INTEGER NOT NULL,
  account_attribution INTEGER NOT NULL, center_vendor INTEGER NOT NULL,
  user_name TEXT NOT NULL, host TEXT NOT NULL, started_at TEXT NOT NULL, ended_at TEXT NOT NULL,
  attempts INTEGER NOT NULL, state TEXT NOT NULL,
  pass TEXT NOT NULL, table_name TEXT NOT NULL, column_name TEXT NOT NULL, failure TEXT NOT NULL,
  pid INTEGER NOT NULL, process_started TEXT NOT NULL, boot_id TEXT NOT NULL
);
CREATE TABLE passed_over (
  run_id INTEGER NOT NULL REFERENCES runs(id),
  position INTEGER NOT NULL,
  table_name TEXT NOT NULL,
  PRIMARY KEY (run_id, position)
);
PRAGMA user_version = 1;
)";

}  // namespace test_support
