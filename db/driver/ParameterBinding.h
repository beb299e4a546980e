#pragma once

#include <string>
#include <vector>

#include "db/driver/Sqlda.h"

namespace db {

// Binds `values` to the markers described in `markers`, in order, each as
// text of character set NONE: its bytes reach the server unchanged and the
// server converts them to the column's type, as it would a literal. The
// entries point into `values`, which must outlive the execution. Throws
// DbError when the counts differ or a value is too long to bind.
void bindAsText(Sqlda& markers, const std::vector<std::string>& values);

}  // namespace db
