#include "RecordFields.h"

namespace KelmorToolSet {

namespace {

FieldValue Optional(const std::optional<std::string>& text)
{
    return text ? FieldValue(*text) : FieldValue();
}

FieldValue Optional(const std::optional<int64_t>& number)
{
    return number ? FieldValue(*number) : FieldValue();
}

}  // namespace

std::vector<RecordField> RecordFields(const Record& r)
{
    return {
        {"id", r.id},
        {"started_at", r.startedAt},
        {"ended_at", Optional(r.endedAt)},
        {"station", r.station},
        {"program", r.program},
        {"version", r.version},
        {"port", r.port},
        {"file_path", r.filePath},
        {"file_sha256", r.fileSha256},
        {"entry_index", r.entryIndex},
        {"entry_id", r.entryId},
        {"software_version", r.softwareVersion},
        {"data_type_name", r.dataTypeName},
        {"result", r.result},
        {"bytes_sent", r.bytesSent},
        {"duration_ms", Optional(r.durationMs)},
        {"invalid_frames", r.invalidFrames},
        {"receiver_text", r.receiverText},
    };
}

const std::vector<std::string>& RecordColumnNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> list;
        for (const RecordField& field : RecordFields(Record{}))
            list.emplace_back(field.name);
        return list;
    }();
    return names;
}

}  // namespace KelmorToolSet
