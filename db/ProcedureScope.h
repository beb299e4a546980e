#pragma once

#include "db/DataAccess.h"

namespace db {

// The statements of one operator action, from here to the end of the scope
// however it ends (see DataAccess::beginProcedure).
class ProcedureScope {
public:
    explicit ProcedureScope(DataAccess& data) : m_data(data) { m_data.beginProcedure(); }
    ~ProcedureScope() { m_data.endProcedure(); }
    ProcedureScope(const ProcedureScope&) = delete;
    ProcedureScope& operator=(const ProcedureScope&) = delete;

private:
    DataAccess& m_data;
};

}  // namespace db
