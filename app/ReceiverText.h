#pragma once
// What a receiver printed, as the Records page shows it: a receiver's bytes may hold escape
// sequences, stray control bytes or another code page, none of which may drive the text pane.
#include <string>

// Printable ASCII as it is; "\r\n", "\n" and a lone "\r" as line breaks; a tab as it is; every
// other byte (a backslash too, so that an escape cannot be faked) as \xNN, as upgradectl
// prints header texts.
std::string ReadableReceiverText(const std::string& printed);
