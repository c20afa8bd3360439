/*
 * Works out the value an animation gives a key path at a given moment. valueAt drives it: phaseAt
 * turns seconds into progress within the current pass, a timing curve or a spring bends that
 * progress, and then group members, key frames or a from/to/by set turn it into a value through
 * interpolate. Springs are solved in closed form as damped oscillators, so a result depends on the
 * time asked for and not on earlier calls. An empty optional means that the animation contributes
 * nothing at that time, while an empty AnimationValue is an endpoint nobody named.
 */
#include "qor/platform/ui/LayerAnimation.h"
#include "qor/platform/ui/Layer.h"

#include <algorithm>
#include <cmath>
#include <type_traits>

namespace qor::platform::ui {

namespace {

// The x or y of a cubic Bézier from (0, 0) to (1, 1) with control values c1 and c2, at parameter t.
double bezier(double c1, double c2, double t) {
    const double u = 1 - t;
    return 3 * u * u * t * c1 + 3 * u * t * t * c2 + t * t * t;
}

// The derivative of bezier with respect to t, which the Newton steps divide by. With c1 = 1/3 and
// c2 = 2/3 it is 1 for every t.
double bezierSlope(double c1, double c2, double t) {
    const double u = 1 - t;
    return 3 * u * u * c1 + 6 * u * t * (c2 - c1) + 3 * t * t * (1 - c2);
}

// The curve gives both x and y as functions of t, so this searches for the t whose x matches the
// input and returns the y there. x1 and x2 must lie within 0...1: x then never falls as t grows,
// which the bisection relies on.
double cubicTiming(double x1, double y1, double x2, double y2, double x) {
    // Newton steps from the straight-line guess, bisection when the slope is too flat to trust.
    double t = x;
    for (int i = 0; i < 8; ++i) {
        const double error = bezier(x1, x2, t) - x;
        // Tested before the slope, so that x = 0 on a curve with x1 = 0 returns at once although
        // the slope there is 0.
        if (std::fabs(error) < 1e-7) return bezier(y1, y2, t);
        const double slope = bezierSlope(x1, x2, t);
        if (std::fabs(slope) < 1e-6) break;
        t = std::clamp(t - error / slope, 0.0, 1.0);
    }
    double lo = 0, hi = 1;
    t = x;
    // lo stays where the curve is short of x and hi where it has reached x. The first split is at
    // x itself, later ones halve the interval, so about thirty rounds reach 1e-9.
    for (int i = 0; i < 60 && hi - lo > 1e-9; ++i) {
        if (bezier(x1, x2, t) < x) {
            lo = t;
        } else {
            hi = t;
        }
        t = (lo + hi) / 2;
    }
    return bezier(y1, y2, t);
}

// p is not clamped, so a spring's overshoot carries past the end: lerp(10, 20, 1.1) is 21.
double lerp(double a, double b, double p) { return a + (b - a) * p; }
Point lerp(Point a, Point b, double p) { return {lerp(a.x, b.x, p), lerp(a.y, b.y, p)}; }
Size lerp(Size a, Size b, double p) { return {lerp(a.width, b.width, p), lerp(a.height, b.height, p)}; }
Rect lerp(const Rect& a, const Rect& b, double p) { return {lerp(a.origin, b.origin, p), lerp(a.size, b.size, p)}; }
Color lerp(const Color& a, const Color& b, double p) {
    return {lerp(a.red, b.red, p), lerp(a.green, b.green, p), lerp(a.blue, b.blue, p), lerp(a.alpha, b.alpha, p)};
}
// Each coefficient moves on its own, with no split into rotation and scale: halfway from the
// identity to a half turn, a and d both pass through 0.
AffineTransform lerp(const AffineTransform& a, const AffineTransform& b, double p) {
    return {lerp(a.a, b.a, p), lerp(a.b, b.b, p),   lerp(a.c, b.c, p),
            lerp(a.d, b.d, p), lerp(a.tx, b.tx, p), lerp(a.ty, b.ty, p)};
}
// Paths blend only when they have the same number of elements and the same kinds in the same
// order. Otherwise the result is none, and interpolate switches between the two instead.
std::optional<Path> lerp(const Path& a, const Path& b, double p) {
    const auto& ea = a.elements();
    const auto& eb = b.elements();
    if (ea.size() != eb.size()) return std::nullopt;
    Path out;
    for (std::size_t i = 0; i < ea.size(); ++i) {
        if (ea[i].kind != eb[i].kind) return std::nullopt;
        const Point* pa = ea[i].points;
        const Point* pb = eb[i].points;
        switch (ea[i].kind) {
            case Path::Kind::moveTo: out.moveTo(lerp(pa[0], pb[0], p)); break;
            case Path::Kind::lineTo: out.lineTo(lerp(pa[0], pb[0], p)); break;
            case Path::Kind::quadCurveTo: out.quadCurveTo(lerp(pa[0], pb[0], p), lerp(pa[1], pb[1], p)); break;
            case Path::Kind::curveTo:
                out.curveTo(lerp(pa[0], pb[0], p), lerp(pa[1], pb[1], p), lerp(pa[2], pb[2], p));
                break;
            case Path::Kind::close: out.close(); break;
        }
    }
    return out;
}

// A plus B for a relative ("by") animation; kinds that do not add keep A.
AnimationValue add(const AnimationValue& a, const AnimationValue& b) {
    if (std::holds_alternative<std::monostate>(a)) return b;
    // Past this check both hold the same kind, so the std::get below cannot throw.
    if (a.index() != b.index()) return a;
    return std::visit(
        [&](const auto& x) -> AnimationValue {
            using T = std::decay_t<decltype(x)>;
            const T& y = std::get<T>(b);
            if constexpr (std::is_same_v<T, double>) {
                return x + y;
            } else if constexpr (std::is_same_v<T, Point>) {
                return Point{x.x + y.x, x.y + y.y};
            } else if constexpr (std::is_same_v<T, Size>) {
                return Size{x.width + y.width, x.height + y.height};
            } else if constexpr (std::is_same_v<T, Rect>) {
                return Rect{x.origin.x + y.origin.x, x.origin.y + y.origin.y, x.size.width + y.size.width,
                            x.size.height + y.size.height};
            } else if constexpr (std::is_same_v<T, Color>) {
                return Color{x.red + y.red, x.green + y.green, x.blue + y.blue, x.alpha + y.alpha};
            } else if constexpr (std::is_same_v<T, AffineTransform>) {
                // Transforms are combined, not summed: adding the coefficients of two identities
                // would give a scale of 2.
                return y.concatenating(x);
            } else {
                return x;
            }
        },
        a);
}

// Finds the start for an animation given only its end and its distance: an end of 10 and a
// distance of 4 start at 6. Returning a unchanged makes start and end equal, so nothing moves.
AnimationValue subtract(const AnimationValue& a, const AnimationValue& b) {
    if (a.index() != b.index()) return a;
    if (const double* x = std::get_if<double>(&a)) return *x - std::get<double>(b);
    if (const Point* x = std::get_if<Point>(&a)) return Point{x->x - std::get<Point>(b).x, x->y - std::get<Point>(b).y};
    // The other kinds have no use for an end-relative start; they start from the end.
    return a;
}

bool isEmpty(const AnimationValue& v) { return std::holds_alternative<std::monostate>(v); }

// Where a one-shot or repeating animation stands in its current pass: progress through the duration (0...1,
// reversed while autoreversing) and whether it is past its end. None when it contributes nothing.
struct Phase {
    double progress = 0;
    bool ended = false;
};

// The delay is taken off first, then the time falls before the start, past the end or inside a
// pass. The first two yield a phase only if the fill mode covers that side.
std::optional<Phase> phaseAt(const LayerAnimation& a, double seconds) {
    if (std::isnan(seconds)) return std::nullopt;
    const bool backwards = a.fillMode == FillMode::backwards || a.fillMode == FillMode::both;
    const bool forwards = a.fillMode == FillMode::forwards || a.fillMode == FillMode::both;
    const double duration = a.duration > 0 && std::isfinite(a.duration) ? a.duration : 0;
    const double cycle = duration * (a.autoreverses ? 2 : 1);
    const double repeats = a.repeatCount > 0 ? a.repeatCount : 1;
    // Without a usable duration this is 0, so every t from 0 on counts as past the end and fmod
    // below never gets a zero cycle.
    const double active = cycle > 0 ? cycle * repeats : 0;
    double t = seconds - (a.delay > 0 && std::isfinite(a.delay) ? a.delay : 0);
    if (t < 0) {
        if (!backwards) return std::nullopt;
        return Phase{0, false};
    }
    if (t >= active) {
        if (!forwards) return std::nullopt;
        if (!(cycle > 0)) return Phase{1, true};
        // The part of the last pass that was played. With duration 1, reversing and 1.5 repeats,
        // active is 3 and within is 1, so it holds at progress 1; with 2 repeats within becomes
        // the full cycle of 2 and folds back to 0.
        double within = active - std::floor(active / cycle) * cycle;
        if (within <= 0) within = cycle;  // ended exactly at the end of a pass
        if (a.autoreverses && within > duration) within = 2 * duration - within;
        return Phase{within / duration, true};
    }
    double within = std::fmod(t, cycle);
    // The second half of a reversing cycle runs back: with duration 1, 1.25 seconds in gives
    // progress 0.75.
    if (a.autoreverses && within > duration) within = 2 * duration - within;
    return Phase{within / duration, false};
}

// Values must not be empty. An empty frame stands for the model value, and progress outside the
// key times holds the first or last frame, so a spring's overshoot does not go beyond them.
AnimationValue keyframeValue(const LayerAnimation& a, double progress, const AnimationValue& model) {
    const auto& values = a.values;
    const std::size_t n = values.size();
    const auto value = [&](std::size_t i) { return isEmpty(values[i]) ? model : values[i]; };
    if (n == 1) return value(0);
    // Key times count only when there is one for each value; otherwise frames are spread evenly.
    // The single-value return above keeps n - 1 from being 0.
    const auto timeOf = [&](std::size_t i) {
        return a.keyTimes.size() == n ? a.keyTimes[i] : static_cast<double>(i) / static_cast<double>(n - 1);
    };
    if (progress <= timeOf(0)) return value(0);
    if (progress >= timeOf(n - 1)) return value(n - 1);
    // Finds the segment holding progress, stopping at n - 2 so that i + 1 stays valid. With three
    // even frames and progress 0.6, i is 1 and local is 0.1 / 0.5 = 0.2.
    std::size_t i = 0;
    while (i + 2 < n && progress >= timeOf(i + 1)) ++i;
    const double span = timeOf(i + 1) - timeOf(i);
    double local = span > 0 ? (progress - timeOf(i)) / span : 1;
    if (i < a.timingFunctions.size()) local = applyTimingCurve(a.timingFunctions[i], local);
    return interpolate(value(i), value(i + 1), local);
}

// Two named values are enough to fix both ends, and byValue is ignored when from and to are both
// set. With one named, the model supplies the other end: a model of 10 and a byValue of 5 run from
// 10 to 15.
AnimationValue basicValue(const LayerAnimation& a, double progress, const AnimationValue& model) {
    const bool hasFrom = !isEmpty(a.fromValue), hasTo = !isEmpty(a.toValue), hasBy = !isEmpty(a.byValue);
    AnimationValue from = model, to = model;
    if (hasFrom && hasTo) {
        from = a.fromValue;
        to = a.toValue;
    } else if (hasFrom && hasBy) {
        from = a.fromValue;
        to = add(a.fromValue, a.byValue);
    } else if (hasBy && hasTo) {
        from = subtract(a.toValue, a.byValue);
        to = a.toValue;
    } else if (hasFrom) {
        from = a.fromValue;
    } else if (hasTo) {
        to = a.toValue;
    } else if (hasBy) {
        to = add(model, a.byValue);
    }
    return interpolate(from, to, progress);
}

}  // namespace

double applyTimingCurve(TimingCurve curve, double progress) {
    // std::clamp would pass NaN through, so it is caught first.
    if (std::isnan(progress)) return 0;
    const double x = std::clamp(progress, 0.0, 1.0);
    switch (curve) {
        case TimingCurve::linear: return x;
        case TimingCurve::easeIn: return cubicTiming(0.42, 0, 1, 1, x);
        case TimingCurve::easeOut: return cubicTiming(0, 0, 0.58, 1, x);
        case TimingCurve::easeInEaseOut: return cubicTiming(0.42, 0, 0.58, 1, x);
        case TimingCurve::standard: return cubicTiming(0.25, 0.1, 0.25, 1, x);
    }
    return x;
}

namespace {
struct Oscillator {
    double omega = 0;  // undamped angular frequency
    double zeta = 0;   // damping ratio
    double velocity = 0;
};

// Each unusable parameter falls back to its own default, which keeps the divisions here away from
// zero. The defaults give omega = sqrt(100 / 1) = 10 and zeta = 10 / (2 * 10) = 0.5.
Oscillator oscillatorOf(const SpringParameters& s) {
    const SpringParameters defaults;
    const double mass = std::isfinite(s.mass) && s.mass > 0 ? s.mass : defaults.mass;
    const double stiffness = std::isfinite(s.stiffness) && s.stiffness > 0 ? s.stiffness : defaults.stiffness;
    const double damping = std::isfinite(s.damping) && s.damping >= 0 ? s.damping : defaults.damping;
    return {std::sqrt(stiffness / mass), damping / (2 * std::sqrt(stiffness * mass)),
            std::isfinite(s.initialVelocity) ? s.initialVelocity : 0};
}

// A tolerance rather than equality, because the other two solutions divide by a term that goes to
// 0 as zeta nears 1.
bool isCritical(const Oscillator& o) { return std::fabs(o.zeta - 1) < 1e-9; }

// Displacement from rest `t` seconds after the start, which is at -1 with the oscillator's velocity.
double displacement(const Oscillator& o, double t) {
    const double x0 = -1, v0 = o.velocity, w = o.omega, z = o.zeta;
    if (isCritical(o)) return std::exp(-w * t) * (x0 + (v0 + w * x0) * t);
    // Underdamped: a decaying oscillation that crosses rest. With the default spring wd is about
    // 8.66, and at 0.363 seconds the displacement is about +0.163, a progress of 1.163.
    if (z < 1) {
        const double wd = w * std::sqrt(1 - z * z);
        return std::exp(-z * w * t) * (x0 * std::cos(wd * t) + (z * w * x0 + v0) / wd * std::sin(wd * t));
    }
    const double root = std::sqrt(z * z - 1);
    const double r1 = -w * (z - root), r2 = -w * (z + root);
    // c1 and x0 - c1 weigh the slow and the fast decay so that the start position is x0 and the
    // start velocity v0.
    const double c1 = (v0 - r2 * x0) / (r1 - r2);
    return c1 * std::exp(r1 * t) + (x0 - c1) * std::exp(r2 * t);
}

// A bound on the size of the displacement at `t` that only shrinks once the motion dies away.
double amplitudeBound(const Oscillator& o, double t) {
    const double x0 = -1, v0 = o.velocity, w = o.omega, z = o.zeta;
    if (isCritical(o)) return std::exp(-w * t) * (1 + std::fabs(v0 + w * x0) * t);
    // The hypot is the peak of the cosine and sine together. The displacement itself would not do,
    // as it passes through 0 long before the motion has died away.
    if (z < 1) {
        const double wd = w * std::sqrt(1 - z * z);
        return std::exp(-z * w * t) * std::hypot(x0, (z * w * x0 + v0) / wd);
    }
    const double root = std::sqrt(z * z - 1);
    const double r1 = -w * (z - root), r2 = -w * (z + root);
    const double c1 = (v0 - r2 * x0) / (r1 - r2);
    return std::fabs(c1) * std::exp(r1 * t) + std::fabs(x0 - c1) * std::exp(r2 * t);
}

constexpr double kRestThreshold = 1e-3;

// Seconds until the motion stays within the rest threshold.
double settlingSeconds(const Oscillator& o) {
    // Without damping the bound never shrinks, so the search below could not succeed.
    if (!(o.omega > 0) || !(o.zeta > 0)) return std::numeric_limits<double>::infinity();
    double hi = 1e-6;
    while (amplitudeBound(o, hi) > kRestThreshold) {
        hi *= 2;
        if (hi > 1e9) return std::numeric_limits<double>::infinity();
    }
    double lo = 0;
    // Doubling found a hi within the threshold; bisection narrows it, and hi is returned because
    // it always meets the threshold. The default spring settles after about 1.41 seconds.
    for (int i = 0; i < 100 && hi - lo > 1e-12 * hi; ++i) {
        const double mid = (lo + hi) / 2;
        (amplitudeBound(o, mid) > kRestThreshold ? lo : hi) = mid;
    }
    return hi;
}
}  // namespace

double SpringParameters::progress(double seconds) const {
    if (!(seconds > 0)) return 0;
    // Answered directly, since the cosine of infinity is NaN.
    if (std::isinf(seconds)) return 1;
    return 1 + displacement(oscillatorOf(*this), seconds);
}

double SpringParameters::settlingDuration() const { return settlingSeconds(oscillatorOf(*this)); }

SpringParameters SpringParameters::forDuration(double duration, double dampingRatio, double initialVelocity) {
    const double zeta = std::isnan(dampingRatio) ? 1 : std::clamp(dampingRatio, 0.01, 10.0);
    const double seconds = std::isfinite(duration) && duration > 1e-3 ? duration : 1e-3;
    // Stiff enough that the motion, started at rest, has died away by the end of the duration (settling
    // time scales with 1 / omega).
    const double omega = settlingSeconds({1, zeta, 0}) / seconds;
    // With mass 1 these invert oscillatorOf, giving back omega and zeta. For ratio 1 and 0.5
    // seconds, omega is about 9.23 / 0.5 = 18.5, stiffness 341 and damping 36.9.
    return {.mass = 1,
            .stiffness = omega * omega,
            .damping = 2 * zeta * omega,
            .initialVelocity = std::isfinite(initialVelocity) ? initialVelocity : 0};
}

// A group's own keyPath is not consulted: the requested path goes down to its members, which may
// be groups themselves.
std::optional<AnimationValue> LayerAnimation::valueAt(double seconds, const std::string& path,
                                                      const AnimationValue& model) const {
    const bool group = !animations.empty();
    if (!group && path != keyPath) return std::nullopt;
    const auto phase = phaseAt(*this, seconds);
    if (!phase) return std::nullopt;
    const double length = duration > 0 && std::isfinite(duration) ? duration : 0;
    double eased = phase->progress;
    // A spring that ran its time comes to rest at its end.
    if (spring && !phase->ended) {
        // The spring takes seconds, not a fraction, so progress is scaled back by the duration. On
        // a reversed pass its motion therefore plays backwards.
        eased = spring->progress(phase->progress * length);
    } else if (!spring) {
        eased = applyTimingCurve(timing, phase->progress);
    }
    if (group) {
        std::optional<AnimationValue> result;
        // Later members win where several animate the same path; one that gives nothing leaves the
        // earlier result standing. In a linear group of 2 seconds, progress 0.25 asks each member
        // for its value at 0.5 seconds.
        for (const auto& member : animations) {
            if (auto v = member.valueAt(eased * length, path, model)) result = std::move(v);
        }
        return result;
    }
    if (!values.empty()) return keyframeValue(*this, eased, model);
    return basicValue(*this, eased, model);
}

// A missing end yields the other one whatever the progress. The kinds are compared before the
// visit because std::get throws on a mismatch.
AnimationValue interpolate(const AnimationValue& from, const AnimationValue& to, double progress) {
    if (isEmpty(from)) return to;
    if (isEmpty(to)) return from;
    const AnimationValue& nearer = progress < 0.5 ? from : to;
    if (from.index() != to.index()) return nearer;
    return std::visit(
        [&](const auto& a) -> AnimationValue {
            using T = std::decay_t<decltype(a)>;
            const T& b = std::get<T>(to);
            // Never reached with an empty from, but std::visit compiles this for each alternative
            // and there is no lerp for monostate.
            if constexpr (std::is_same_v<T, std::monostate>) {
                return a;
            } else if constexpr (std::is_same_v<T, Path>) {
                if (auto p = lerp(a, b, progress)) return std::move(*p);
                return nearer;
            } else {
                return lerp(a, b, progress);
            }
        },
        from);
}

}  // namespace qor::platform::ui
