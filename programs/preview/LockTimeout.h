#pragma once

namespace preview {

// [Quorlan] PreviewLockTimeout of the user's settings: how long, in seconds,
// a preview's statements all together wait for rows another transaction
// holds (5 when unset). Every row a preview changes stays locked until it
// ends, and a cashier who needs one waits for it: short, so that a preview
// ends soon even when it meets rows held by others. Throws, naming the
// settings file, for a value that is not a whole number from 1 to 3600.
int lockTimeout();

}  // namespace preview
