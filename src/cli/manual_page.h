#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace cli {

// The manual page made from its template, whose lines pass through as they
// are except for three places that the command table fills in:
//
//   .\" @synopsis          one synopsis line for each command
//   .\" @commands          a tagged paragraph for each command word with its
//   .\" @command WORD      aliases, option forms and arguments, followed by
//   ...prose...            the prose the template gives for WORD (or the
//   .\" @end               command's sentence from the table)
//   .\" @flags             a subsection for each set of commands sharing
//   .\" @flag WORD --NAME  flags, with a tagged paragraph for each flag and
//   ...prose...            the prose given for it with any command WORD that
//   .\" @end               takes it (or its help text from the table)
//
// Prose for a command or flag the table does not have is an error, so the
// page cannot describe what the program no longer takes.
base::Result<std::string> manualPage(std::string_view templateText);

// Text made safe to stand in a roff line: backslashes and dashes escaped, and
// a leading "." or "'" kept from being read as a request.
std::string roffText(std::string_view text);

}  // namespace cli
