// The fuzz entries: each takes arbitrary bytes to one of the program's readers or writers and
// aborts when a result breaks what that code promises. libFuzzer calls them from
// fuzzer_main.cpp; the regression test replays stored inputs through the same functions.
//
// Each returns true when the input reached the deepest path of its entry (a parsed setting, a
// routed link, a Jet file read whole), so that a replay can tell that its seeds still do.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz {

// param.ini text read into the Settings (the pure reader).
bool settingsRead(const std::uint8_t* data, std::size_t size);
// The same text as the program folder's param.ini, loaded by loadSettings with no database there.
bool loadSettings(const std::uint8_t* data, std::size_t size);
// A few replacement key lines and values, then a param.ini, rewritten by rewriteSettingsFile.
bool rewriteSettingsFile(const std::uint8_t* data, std::size_t size);
// A document-complete address routed on a small real database.
bool route(const std::uint8_t* data, std::size_t size);
// A Jet LIKE pattern and a text, split at the first NUL byte.
bool jetLike(const std::uint8_t* data, std::size_t size);
// The first page of a Jet file (its password) and the file read by libmdb in this process.
bool jetHeader(const std::uint8_t* data, std::size_t size);
// A data.mdb of any bytes opened as the program opens its database.
bool openDatabase(const std::uint8_t* data, std::size_t size);
// Days and appointments of any content laid out as the page.
bool page(const std::uint8_t* data, std::size_t size);
// An iCalendar file of any bytes imported into a database with a calendar of 2024.
bool icalImport(const std::uint8_t* data, std::size_t size);
// A subscribed calendar's file of any bytes read into the rows a refresh would write.
bool subscriptionRead(const std::uint8_t* data, std::size_t size);
// A multistatus answer of any bytes read as the calendar discovery reads one, whole and in pieces.
bool discoveryAnswer(const std::uint8_t* data, std::size_t size);

}  // namespace fuzz
