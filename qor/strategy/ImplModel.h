// Internal: the impression part of the older request description.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "qor/network/AdRequest.h"
#include "qor/util/IgnoredContext.h"

namespace qor {

// The impression part of the older request description.
class ImplModel {
public:
    // Width, height and image count of the impression.
    struct Natives {
        std::int64_t w = 0;
        std::int64_t h = 0;
        std::int64_t iamount = 0;

        Natives(std::int64_t w, std::int64_t h, std::int64_t iamount) : w(w), h(h), iamount(iamount) {}
        bool operator==(const Natives&) const = default;
    };

    ImplModel() = default;

    const std::string& getId() const { return id_; }
    void setId(std::string value) { id_ = std::move(value); }
    std::int64_t getType() const { return type_; }
    void setType(std::int64_t value) { type_ = value; }
    const std::string& getTagid() const { return tagid_; }
    void setTagid(std::string value) { tagid_ = std::move(value); }
    std::int64_t getDplink() const { return dplink_; }
    void setDplink(std::int64_t value) { dplink_ = value; }
    const std::string& getSp() const { return sp_; }
    void setSp(std::string value) { sp_ = std::move(value); }
    const std::optional<Natives>& getNatives() const { return natives_; }
    void setNatives(std::optional<Natives> value) { natives_ = std::move(value); }

    // The size of a full-screen format (numeric types 2, 4 and 7) is always 1080 by 1920, whatever is passed.
    static Natives nativesFor(std::int64_t adType, std::int64_t w, std::int64_t h, std::int64_t iamount);

    // An empty id, the type, tag and sized natives; deep link and package list keep their values.
    void initialize(IgnoredContext context, std::int64_t adType, std::string tagid, std::int64_t w, std::int64_t h,
                    std::int64_t iamount);
    // Everything the model holds, the package list included; natives all 0 when the model has none.
    ImpInfo toImpInfo() const;

private:
    std::string id_;
    std::int64_t type_ = 0;
    std::string tagid_;
    std::int64_t dplink_ = 0;
    std::string sp_;
    std::optional<Natives> natives_;
};

}  // namespace qor
