#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "Rows.h"

namespace db {

// What a driver library offers the connection: attachments made with the
// options of the connection definition. The driver library is loaded at
// run time by the name in the driver definition file, and hands out its
// driver through a C entry function of the GetDriverFunction type.
class DriverConnection {
public:
    virtual ~DriverConnection() = default;
    virtual Rows query(const std::string& statement, const std::vector<std::string>& params) = 0;
    virtual void execute(const std::string& statement, const std::vector<std::string>& params) = 0;
};

class Driver {
public:
    virtual ~Driver() = default;
    virtual std::unique_ptr<DriverConnection> connect(const AttachOptions& options) = 0;
};

// Returns a new driver working through the client library `vendorLib`, or
// nullptr with the reason written into `error`.
using GetDriverFunction = Driver* (*)(const char* vendorLib, char* error, std::size_t errorSize);

}  // namespace db
