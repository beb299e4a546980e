#pragma once

#include <QString>

namespace app {

// The application title, fixed at start-up from the executable's path: the
// file name without its folder, cut before its first ".", every character
// after the first in lower case. It names the task bar entry and is the
// caption of the error box.
QString applicationTitle(const QString& executablePath);

}  // namespace app
