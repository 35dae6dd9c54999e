#pragma once

#include "warnings.h"

#include <functional>
#include <string>
#include <vector>

namespace specgate_program {

// Where a check's lines go: its findings (false when they could not be
// written), and the messages of the files it could not check.
struct CheckOutput {
    std::function<bool(const std::string&)> findings;
    std::function<void(const std::string&)> error;
};

// The exit statuses of `specgate --check`, as the manual gives them.
enum CheckStatus { everyFileGatesAsItIs = 0, aFileHasWarnings = 1, aFileCannotBeGated = 2, findingsNotWritten = -1 };

// `specgate --check FILE...`: for each file, what a run would find in its
// header, in the words of the run's warnings (with the command that makes a
// canonical copy), or one line saying that it gates as it is. Nothing is
// written to any file, and only the header is read. A file that cannot be
// checked gets the message a run would end with, and its reason where
// reasons are shown, as a run gives them. The status is the worst of the
// files' (aFileCannotBeGated for no file at all), or findingsNotWritten.
CheckStatus checkFiles(const std::vector<std::string>& names, const Warnings& reasons, const CheckOutput& output);

}  // namespace specgate_program
