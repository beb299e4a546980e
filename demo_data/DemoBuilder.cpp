/*
 * Expands SQL templates, sends them to the demo database and counts the result. The template form
 * of run builds the whole statement before handing it to the one-argument run, so a marker without
 * a piece stops it before anything is sent. vendorFor returns SQL text, not a vendor: the server
 * evaluates that CASE wherever a template places it. counts asks the system catalogue for the
 * table names, so it reflects what exists when it is called.
 */
#include "demo_data/DemoBuilder.h"

#include <stdexcept>
#include <vector>

#include "demo_data/DemoData.h"
#include "demo_data/DemoTables.h"

namespace demo {

void Builder::run(std::string_view sql,
                  std::initializer_list<std::pair<std::string_view, std::string>> pieces) {
    std::string out;
    std::size_t from = 0;
    for (std::size_t open; (open = sql.find('{', from)) != std::string_view::npos;) {
        std::size_t close = sql.find('}', open);
        std::string_view marker = sql.substr(open, close - open + 1);
        const std::string* piece = nullptr;
        for (const auto& [name, text] : pieces) {
            if (name == marker) piece = &text;
        }
        // Pieces are matched with their braces included, so "{N}" must be passed, not "N". A piece
        // that no marker asks for is ignored.
        if (piece == nullptr) throw std::logic_error("No piece for " + std::string(marker));
        out.append(sql.substr(from, open - from));
        out += *piece;
        from = open + marker.size();
    }
    out.append(sql.substr(from));
    run(out);
}

std::string Builder::vendorFor(const std::string& n) {
    std::vector<int> left;
    for (const DemoVendor& v : kVendors) left.push_back(v.share);
    std::vector<std::string> slots;
    // Each pass gives one slot to every vendor with share left, so shares 2, 1, 0 yield first,
    // second, first.
    for (bool more = true; more;) {
        more = false;
        for (std::size_t i = 0; i < left.size(); ++i) {
            if (left[i] > 0) {
                slots.push_back(std::string(kVendors[i].code));
                --left[i];
                more = true;
            }
        }
    }
    return choose(n, slots, [](const std::string& code) { return quote(code); });
}

void Builder::views() {
    for (const char* sql : kViews) run(sql);
}

DemoCounts Builder::counts() {
    DemoCounts c;
    auto single = [this](const std::string& sql) {
        db::Rows rows = m_db.query(sql);
        return std::stoll(rows.data.at(0).at(0).value_or("0"));
    };
    const char* user = "FROM RDB$RELATIONS WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND ";
    c.tables = single(std::string("SELECT COUNT(*) ") + user + "RDB$VIEW_BLR IS NULL");
    c.views = single(std::string("SELECT COUNT(*) ") + user + "RDB$VIEW_BLR IS NOT NULL");
    c.vendors = single("SELECT COUNT(*) FROM PROVIDER");
    db::Rows tables =
        m_db.query(std::string("SELECT TRIM(RDB$RELATION_NAME) ") + user + "RDB$VIEW_BLR IS NULL");
    for (const auto& row : tables.data) {
        c.rows += single("SELECT COUNT(*) FROM " + row.at(0).value_or(""));
    }
    return c;
}

}  // namespace demo
