/*
 * Turns the station's plain view structs into JSON objects whose keys keep the order they are set
 * in. The web page's script reads slots and totals by these key names, so a key renamed here has
 * to be renamed there too. Values that may be missing go out as null with their key still present,
 * so a reader can count on each key being there.
 */
#include "LineJson.h"

namespace KelmorToolSet {

using nlohmann::ordered_json;

namespace {

const char* ActivityName(LineActivity activity)
{
    switch (activity) {
    case LineActivity::Sending:
        return "sending";
    case LineActivity::Writing:
        return "writing";
    case LineActivity::None:
        break;
    }
    return "none";
}

// Both arms of the choice have to be ordered_json, hence the explicit null. The script tests
// units_per_hour against null alone: a key left out would be drawn as NaN.
template <typename T>
ordered_json OrNull(const std::optional<T>& value)
{
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

}  // namespace

ordered_json SlotJson(std::size_t index, const LineView& view)
{
    ordered_json slot;
    slot["index"] = index;
    slot["slot"] = view.slot;
    slot["port"] = view.port;
    slot["label"] = view.label;
    slot["word"] = view.word;
    slot["brief"] = view.brief;
    slot["text"] = view.text;
    slot["colour"] = ColourName(view.colour);
    slot["under_way"] = view.underWay;
    slot["activity"] = ActivityName(view.activity);
    slot["percent"] = view.percent;
    slot["activity_percent"] = view.activityPercent;
    // A duration is no JSON value, so its count goes out; the page reads it as seconds, 95
    // becoming "1 min 35 s left".
    slot["time_left_s"] = view.timeLeft ? ordered_json(view.timeLeft->count()) : ordered_json(nullptr);
    slot["bytes_per_second"] = OrNull(view.bytesPerSecond);
    slot["unit_id"] = view.unitId;
    slot["waiting_code"] = view.waitingCode;
    slot["ok"] = view.ok;
    slot["failed"] = view.failed;
    slot["other"] = view.other;
    slot["check_fixture"] = view.checkFixture;
    slot["failed_in_row"] = view.failedInRow;
    slot["last_result"] = view.lastResult ? ordered_json(ResultName(*view.lastResult)) : ordered_json(nullptr);
    // Tied to lastResult, not to the time itself: without a result the two keys are null together.
    slot["last_result_at"] = view.lastResult ? ordered_json(FormatIsoTime(view.lastResultAt)) : ordered_json(nullptr);
    return slot;
}

ordered_json TotalsJson(const TotalsView& totals)
{
    ordered_json json;
    json["ok"] = totals.ok;
    json["failed"] = totals.failed;
    json["other"] = totals.other;
    json["units_per_hour"] = OrNull(totals.unitsPerHour);
    json["fixtures_to_check"] = totals.fixturesToCheck;
    json["under_way"] = totals.underWay;
    return json;
}

ordered_json UnitEndJson(const UnitEnd& end, const std::string& slot)
{
    ordered_json json;
    json["index"] = end.line;
    json["slot"] = slot;
    json["result"] = ResultName(end.result);
    json["reason"] = end.reason;
    json["unit_id"] = OrNull(end.unitId);
    json["scanned_code"] = OrNull(end.scannedCode);
    json["attempts"] = end.attempts;
    json["while_writing"] = end.whileWriting;
    return json;
}

ordered_json HeadJson(const std::string& station, const Recording& recording)
{
    ordered_json head;
    head["station"] = station;
    // Without a job this is null, and the page's script then shows the file's path in its place.
    head["job"] = recording.job ? ordered_json{{"name", recording.job->name}, {"sha256", recording.job->sha256}}
                                : ordered_json(nullptr);
    head["file"] = {{"path", recording.file.path}, {"sha256", recording.file.sha256}, {"package", recording.file.isPackage}};
    head["recorded"] = recording.writer != nullptr;
    return head;
}

}  // namespace KelmorToolSet
