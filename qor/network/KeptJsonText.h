// Internal: the JSON text of the last record of a kind, reused while it is unchanged.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "qor/platform/json/JsonTextWriter.h"

namespace qor {

// The JSON text of the last record of one kind that was written, kept with a copy of that record. A process sends
// the same device, app, network and place load after load; a record equal to the kept one is written from the
// kept text, so the text is never another record's. `same` must tell apart any two records written differently
// (floating-point members to the bit: 0 and -0 are written differently).
template <class Record>
class KeptJsonText {
public:
    // One per record kind, never destroyed: a worker thread may still encode a request while the process exits.
    static KeptJsonText& shared() {
        static KeptJsonText* const kept = new KeptJsonText();
        return *kept;
    }

    template <class Same, class Write>
    void write(const Record& record, platform::JsonTextWriter& out, Same same, Write write) {
        {
            std::lock_guard lock(mutex_);
            if (record_ && escapeSlashes_ == out.escapesSlashes() && same(record, *record_)) {
                out.rawValue(text_);
                return;
            }
        }
        platform::JsonTextWriter own(out.escapesSlashes());
        write(record, own);
        auto text = own.finish();
        // A record that cannot be written fails the caller's writer as it failed this one.
        if (!text) {
            write(record, out);
            return;
        }
        out.rawValue(*text);
        std::lock_guard lock(mutex_);
        escapeSlashes_ = out.escapesSlashes();
        record_ = record;
        text_ = std::move(*text);
    }

private:
    std::mutex mutex_;
    bool escapeSlashes_ = false;
    std::optional<Record> record_;
    std::string text_;
};

}  // namespace qor
