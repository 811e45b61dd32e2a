#pragma once
// The line report's figures as one JSON document: what `upgradectl report --json` prints and
// what the HTML report is drawn from, so the two never disagree. Its fields are an interface
// (named in the README).
#include <memory>

#include <nlohmann/json.hpp>

#include "ReportRow.h"
#include "ReportScope.h"

namespace KelmorToolSet {

class ReportBuilder {
public:
    explicit ReportBuilder(ReportScope scope);
    ~ReportBuilder();
    ReportBuilder(const ReportBuilder&) = delete;
    ReportBuilder& operator=(const ReportBuilder&) = delete;

    void Add(const ReportRow& row);          // rows as their stores hold them (ReportRow.h)
    void Restart();                          // forgets every row added so far
    nlohmann::json Document() const;         // the figures of every row added so far

private:
    struct Figures;
    std::unique_ptr<Figures> figures_;
};

}  // namespace KelmorToolSet
