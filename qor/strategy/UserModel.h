// Internal: the user part of the older request description.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "qor/network/AdRequest.h"

namespace qor {

// The user part of the older request description. Nothing of it leaves the device: its conversion sends an
// empty user whatever the model holds.
class UserModel {
public:
    UserModel() = default;

    const std::string& getId() const { return id_; }
    void setId(std::string value) { id_ = std::move(value); }
    // 0 when no year is stored.
    std::int64_t getYob() const { return yob_.value_or(0); }
    void setYob(std::int64_t value) { yob_ = value; }
    const std::optional<std::string>& getGender() const { return gender_; }
    void setGender(std::optional<std::string> value) { gender_ = std::move(value); }
    const std::optional<std::string>& getKeywords() const { return keywords_; }
    void setKeywords(std::optional<std::string> value) { keywords_ = std::move(value); }

    // An empty id and no year, gender or keywords.
    UserInfo toUserInfo() const { return UserInfo{}; }

private:
    std::string id_;
    std::optional<std::int64_t> yob_;
    std::optional<std::string> gender_;
    std::optional<std::string> keywords_;
};

}  // namespace qor
