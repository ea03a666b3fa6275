// Shared value types of the schedule book: the first day shown and the editor's request.
#pragma once

#include <QString>
#include <cstdint>

// Year, month and day of the first day shown. The Jump box may store numbers that form no
// valid date (month 13, day 45); every day formed from it is normalised.
struct ViewDate {
    std::int16_t year = 0;
    std::int16_t month = 0;
    std::int16_t day = 0;
    friend bool operator==(const ViewDate&, const ViewDate&) = default;
};

// What a followed link asks of the editor: mode "Insert" with a DateKey, or mode "Update"
// with an appointment ID in decimal digits.
struct EditorRequest {
    QString mode;
    QString key;
    friend bool operator==(const EditorRequest&, const EditorRequest&) = default;
};
