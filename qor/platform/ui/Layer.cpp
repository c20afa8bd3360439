/*
 * Keeps layer geometry, the sublayer tree and keyed animations. Parents own their sublayers, while
 * the pointer back to the parent is raw and is kept in step by insertion, removal and destruction.
 * Each animation gets a rising serial number, which orders overlapping animations and tells a
 * replaced one from its successor. Finite animations end through a delayed item on the main queue,
 * and presentation values are computed on demand from the model value and the clock.
 */
#include "qor/platform/ui/Layer.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "qor/platform/runtime/Clock.h"
#include "qor/platform/runtime/DispatchQueue.h"

namespace qor::platform::ui {

// An empty finish item means that the animation is endless, or that it has completed and was kept;
// removeAnimation relies on this to avoid reporting a stop twice.
struct Layer::RunningAnimation {
    LayerAnimation animation;
    std::uint64_t serial = 0;
    std::shared_ptr<WorkItem> finish;
};

Layer::Layer() = default;

// Pending completions are cancelled without calling onStop. Sublayers may have other owners and
// live on, so their parent pointers must be cleared.
Layer::~Layer() {
    for (auto& [key, running] : animations_) {
        if (running.finish) running.finish->cancel();
    }
    for (auto& sub : sublayers_) sub->superlayer_ = nullptr;
}

Rect Layer::frame() const {
    const Point anchor{bounds_.origin.x + anchorPoint_.x * bounds_.size.width,
                       bounds_.origin.y + anchorPoint_.y * bounds_.size.height};
    // The rect is expressed relative to the anchor, so the transform turns and scales around it.
    // Bounds of 100 x 50 with a centred anchor at position (60, 40) give the frame (10, 15, 100,
    // 50) when untransformed.
    const Rect local{bounds_.origin.x - anchor.x, bounds_.origin.y - anchor.y, bounds_.size.width, bounds_.size.height};
    return transform_.apply(local).offsetBy(position_.x, position_.y);
}

// Sets the bounds' size and the position but keeps the bounds' origin and the transform. The frame
// therefore reads back as given only while the transform is the identity.
void Layer::setFrame(const Rect& f0) {
    const Rect f = f0.standardized();
    bounds_.size = f.size;
    position_ = {f.minX() + anchorPoint_.x * f.width(), f.minY() + anchorPoint_.y * f.height()};
}

Point Layer::convertToSuperlayer(Point p) const {
    const Point anchor{bounds_.origin.x + anchorPoint_.x * bounds_.size.width,
                       bounds_.origin.y + anchorPoint_.y * bounds_.size.height};
    // The anchor point lands exactly on position_, whatever the transform's scale or rotation.
    return transform_.apply(p - anchor) + position_;
}

Point Layer::convertFromSuperlayer(Point p) const {
    const Point anchor{bounds_.origin.x + anchorPoint_.x * bounds_.size.width,
                       bounds_.origin.y + anchorPoint_.y * bounds_.size.height};
    // Undoes convertToSuperlayer in reverse order, which needs a transform that can be inverted.
    return transform_.inverted().apply(p - position_) + anchor;
}

void Layer::addSublayer(std::shared_ptr<Layer> layer) {
    if (!layer || layer.get() == this) return;
    insertSublayer(std::move(layer), sublayers_.size());
}

void Layer::insertSublayer(std::shared_ptr<Layer> layer, std::size_t index) {
    if (!layer || layer.get() == this) return;
    if (layer->superlayer_) layer->removeFromSuperlayer();
    // Clamped after the removal, which may have shortened this very list. Re-adding the first of
    // three sublayers asks for index 3, finds two left, and goes in at 2, the front.
    index = std::min(index, sublayers_.size());
    layer->superlayer_ = this;
    sublayers_.insert(sublayers_.begin() + static_cast<std::ptrdiff_t>(index), std::move(layer));
}

void Layer::removeFromSuperlayer() {
    Layer* parent = superlayer_;
    if (!parent) return;
    // Cleared before the list lets go, because this layer may be destroyed when keep leaves its
    // scope.
    superlayer_ = nullptr;
    auto& subs = parent->sublayers_;
    auto it = std::find_if(subs.begin(), subs.end(), [this](const auto& l) { return l.get() == this; });
    if (it != subs.end()) {
        auto keep = std::move(*it);  // may be the last owner; let it go after the erase
        subs.erase(it);
    }
}

void Layer::addAnimation(LayerAnimation animation, const std::string& key0) {
    std::string key = key0.empty() ? "animation-" + std::to_string(animationSerial_ + 1) : key0;
    // The earlier animation's onStop(false) runs here, before the new one is timed and stored.
    removeAnimation(key);
    auto clock = Clock::current();
    animation.addedAtUptimeNanos = clock->uptimeNanos();
    RunningAnimation running;
    running.serial = ++animationSerial_;
    if (!animation.isEndless()) {
        std::weak_ptr<Layer> weak = weak_from_this();
        const std::uint64_t serial = running.serial;
        // Holds the layer weakly, so a pending completion does not keep it alive. The serial lets
        // finishAnimation recognise an item whose animation has been replaced under the same key.
        running.finish = WorkItem::make([weak, key, serial] {
            if (auto self = weak.lock()) self->finishAnimation(key, serial);
        });
        if (!weak.expired()) DispatchQueue::main()->asyncAfter(animation.totalDuration(), running.finish);
    }
    running.animation = std::move(animation);
    animations_[key] = std::move(running);
}

void Layer::finishAnimation(const std::string& key, std::uint64_t serial) {
    auto it = animations_.find(key);
    if (it == animations_.end() || it->second.serial != serial) return;
    // Copied out because the erase destroys the stored handler; it is called last, when the map is
    // settled and the handler may change it.
    auto onStop = it->second.animation.onStop;
    if (it->second.animation.removedOnCompletion) {
        animations_.erase(it);
    } else {
        // Marks the kept animation as completed; it stays in the map and still takes part in
        // presentationValue.
        it->second.finish.reset();
    }
    if (onStop) onStop(true);
}

void Layer::removeAnimation(const std::string& key) {
    auto it = animations_.find(key);
    if (it == animations_.end()) return;
    // Taken out of the map before onStop runs, so the handler may add a new animation under the
    // same key.
    RunningAnimation running = std::move(it->second);
    animations_.erase(it);
    // An animation kept after it finished has already reported its stop.
    if (!running.finish && !running.animation.isEndless()) return;
    if (running.finish) running.finish->cancel();
    if (running.animation.onStop) running.animation.onStop(false);
}

void Layer::removeAllAnimations() {
    // Walks a copy of the keys, since each removal, and any handler it calls, changes the map.
    for (const auto& key : animationKeys()) removeAnimation(key);
}

// The pointer leads into the map and is valid only until that animation is removed, replaced or
// finished and dropped.
const LayerAnimation* Layer::animation(const std::string& key) const {
    auto it = animations_.find(key);
    return it == animations_.end() ? nullptr : &it->second.animation;
}

std::vector<std::string> Layer::animationKeys() const {
    // The map is sorted by key; sorting by serial returns the keys in the order the animations
    // were added.
    std::vector<std::pair<std::uint64_t, std::string>> order;
    for (const auto& [key, running] : animations_) order.emplace_back(running.serial, key);
    std::sort(order.begin(), order.end());
    std::vector<std::string> keys;
    for (auto& [serial, key] : order) keys.push_back(std::move(key));
    return keys;
}

AnimationValue Layer::presentationValue(const std::string& keyPath) const {
    AnimationValue value = modelValue(keyPath);
    const std::int64_t now = Clock::current()->uptimeNanos();
    std::vector<const RunningAnimation*> order;
    for (const auto& [key, running] : animations_) order.push_back(&running);
    std::sort(order.begin(), order.end(), [](const auto* a, const auto* b) { return a->serial < b->serial; });
    const AnimationValue model = value;
    for (const RunningAnimation* running : order) {
        const double seconds = static_cast<double>(now - running->animation.addedAtUptimeNanos) / 1e9;
        // Each animation starts from the same model value, so effects do not add up: of two
        // opacity animations giving 0.3 and then 0.8, the result is 0.8. One that yields no value
        // leaves the earlier result.
        if (auto v = running->animation.valueAt(seconds, keyPath, model)) value = std::move(*v);
    }
    return value;
}

AnimationValue Layer::modelValue(const std::string& keyPath) const {
    if (keyPath == "opacity") return opacity_;
    if (keyPath == "position") return position_;
    if (keyPath == "bounds") return bounds_;
    if (keyPath == "bounds.size") return bounds_.size;
    if (keyPath == "transform") return transform_;
    // Scale and rotation are both read from where the transform sends the x axis: a = 0 and b = 2
    // mean scale 2 and a quarter turn.
    if (keyPath == "transform.scale") return std::hypot(transform_.a, transform_.b);
    if (keyPath == "transform.rotation.z" || keyPath == "transform.rotation")
        return std::atan2(transform_.b, transform_.a);
    // A missing colour reads as clear, so an empty result stays reserved for unknown key paths.
    if (keyPath == "backgroundColor") return backgroundColor_.value_or(Color::clear());
    if (keyPath == "cornerRadius") return cornerRadius_;
    if (keyPath == "borderWidth") return borderWidth_;
    if (keyPath == "borderColor") return borderColor_.value_or(Color::clear());
    if (keyPath == "shadowOpacity") return shadowOpacity_;
    return std::monostate{};
}

AnimationValue ShapeLayer::modelValue(const std::string& keyPath) const {
    if (keyPath == "path") return path_;
    if (keyPath == "strokeStart") return strokeStart_;
    if (keyPath == "strokeEnd") return strokeEnd_;
    if (keyPath == "lineWidth") return lineWidth_;
    if (keyPath == "strokeColor") return strokeColor_.value_or(Color::clear());
    if (keyPath == "fillColor") return fillColor_.value_or(Color::clear());
    // Everything else falls back to the base layer. As presentationValue calls this virtually,
    // shape properties animate through the same code.
    return Layer::modelValue(keyPath);
}

}  // namespace qor::platform::ui
