// Stands in for the client library's declarations on the include path of the
// tool's side of db/, which reaches the server only through the driver it
// loads (Driver.h). Only db/driver/ speaks the client library's API.
#error "the client library's API is for db/driver/ alone"
