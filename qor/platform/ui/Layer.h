// Internal: the drawing record behind a view, and gradient and shape layers.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qor/platform/ui/AffineTransform.h"
#include "qor/platform/ui/Color.h"
#include "qor/platform/ui/LayerAnimation.h"
#include "qor/platform/ui/Path.h"
#include "qor/platform/ui/Rect.h"

namespace qor::platform {
class WorkItem;
}

namespace qor::platform::ui {

class View;
class Image;

enum class CornerCurve { circular, continuous };

// Which corners a corner radius rounds.
enum class CornerMask : unsigned {
    none = 0,
    minXMinY = 1,  // top left
    maxXMinY = 2,  // top right
    minXMaxY = 4,  // bottom left
    maxXMaxY = 8,  // bottom right
    all = 15,
};
inline CornerMask operator|(CornerMask a, CornerMask b) {
    return static_cast<CornerMask>(static_cast<unsigned>(a) | static_cast<unsigned>(b));
}
inline bool contains(CornerMask set, CornerMask corner) {
    return (static_cast<unsigned>(set) & static_cast<unsigned>(corner)) != 0;
}

// The drawing record behind a view: geometry, look (background, corners, border, shadow), sublayers and
// animations. A view's own layer carries the view's geometry; stand-alone layers (gradients, shapes) are placed
// by their frame inside the view's layer.
class Layer : public std::enable_shared_from_this<Layer> {
public:
    Layer();
    virtual ~Layer();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;

    // Geometry. The frame is derived from bounds, position, anchor point and transform.
    Rect bounds() const { return bounds_; }
    void setBounds(const Rect& b) { bounds_ = b; }
    Point position() const { return position_; }
    void setPosition(Point p) { position_ = p; }
    Point anchorPoint() const { return anchorPoint_; }
    void setAnchorPoint(Point p) { anchorPoint_ = p; }
    AffineTransform affineTransform() const { return transform_; }
    void setAffineTransform(const AffineTransform& t) { transform_ = t; }
    double zPosition() const { return zPosition_; }
    void setZPosition(double z) { zPosition_ = z; }
    Rect frame() const;
    void setFrame(const Rect& frame);
    // Maps a point of this layer's coordinate space to its superlayer's, and back.
    Point convertToSuperlayer(Point p) const;
    Point convertFromSuperlayer(Point p) const;

    // Look.
    double opacity() const { return opacity_; }
    void setOpacity(double o) { opacity_ = o; }
    bool isHidden() const { return hidden_; }
    void setHidden(bool h) { hidden_ = h; }
    bool masksToBounds() const { return masksToBounds_; }
    void setMasksToBounds(bool m) { masksToBounds_ = m; }
    std::optional<Color> backgroundColor() const { return backgroundColor_; }
    void setBackgroundColor(std::optional<Color> c) { backgroundColor_ = c; }
    double cornerRadius() const { return cornerRadius_; }
    void setCornerRadius(double r) { cornerRadius_ = r; }
    CornerCurve cornerCurve() const { return cornerCurve_; }
    void setCornerCurve(CornerCurve c) { cornerCurve_ = c; }
    CornerMask maskedCorners() const { return maskedCorners_; }
    void setMaskedCorners(CornerMask m) { maskedCorners_ = m; }
    double borderWidth() const { return borderWidth_; }
    void setBorderWidth(double w) { borderWidth_ = w; }
    std::optional<Color> borderColor() const { return borderColor_; }
    void setBorderColor(std::optional<Color> c) { borderColor_ = c; }
    std::optional<Color> shadowColor() const { return shadowColor_; }
    void setShadowColor(std::optional<Color> c) { shadowColor_ = c; }
    double shadowOpacity() const { return shadowOpacity_; }
    void setShadowOpacity(double o) { shadowOpacity_ = o; }
    Size shadowOffset() const { return shadowOffset_; }
    void setShadowOffset(Size s) { shadowOffset_ = s; }
    double shadowRadius() const { return shadowRadius_; }
    void setShadowRadius(double r) { shadowRadius_ = r; }
    const std::optional<Path>& shadowPath() const { return shadowPath_; }
    void setShadowPath(std::optional<Path> p) { shadowPath_ = std::move(p); }
    // Picture drawn over the background, scaled to the bounds.
    const std::shared_ptr<const Image>& contents() const { return contents_; }
    void setContents(std::shared_ptr<const Image> image) { contents_ = std::move(image); }
    // What snapshots draw over the background, and where (clipped to the bounds): the contents, scaled to the
    // bounds, unless the layer makes its picture at drawing time (a player layer's video frame).
    virtual std::shared_ptr<const Image> presentedContents() const { return contents_; }
    virtual Rect presentedContentsRect(const Image&) const { return bounds_; }
    // A layer whose opaque area clips this one (recorded; snapshots use its frame as a clip).
    const std::shared_ptr<Layer>& mask() const { return mask_; }
    void setMask(std::shared_ptr<Layer> m) { mask_ = std::move(m); }
    const std::string& name() const { return name_; }
    void setName(std::string n) { name_ = std::move(n); }

    // Sublayers, back to front.
    const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
    Layer* superlayer() const { return superlayer_; }
    void addSublayer(std::shared_ptr<Layer> layer);
    void insertSublayer(std::shared_ptr<Layer> layer, std::size_t index);
    void removeFromSuperlayer();

    // The view whose backing layer this is, if any.
    View* owningView() const { return owningView_; }

    // Animations by key. Adding under a key in use replaces (and stops) the earlier one; an empty key gets a
    // generated one. A finite animation finishes on the installed clock (its completion runs on the main
    // queue); an endless one runs until removed.
    void addAnimation(LayerAnimation animation, const std::string& key);
    void removeAnimation(const std::string& key);
    void removeAllAnimations();
    const LayerAnimation* animation(const std::string& key) const;
    std::vector<std::string> animationKeys() const;

    // What `keyPath` shows now on the installed clock: the model value as changed by the running animations
    // (the one added last wins where several animate it). Empty for a key path the layer does not know that no
    // animation names.
    AnimationValue presentationValue(const std::string& keyPath) const;
    // The layer's own value for an animatable key path ("opacity", "position", "bounds", "transform",
    // "transform.scale", "transform.rotation.z", "backgroundColor", "cornerRadius", "borderWidth", ...); empty for
    // one it does not know.
    virtual AnimationValue modelValue(const std::string& keyPath) const;

    virtual std::string typeName() const { return "Layer"; }

private:
    friend class View;
    struct RunningAnimation;
    void finishAnimation(const std::string& key, std::uint64_t serial);

    Rect bounds_{};
    Point position_{};
    Point anchorPoint_{0.5, 0.5};
    AffineTransform transform_{};
    double zPosition_ = 0;
    double opacity_ = 1;
    bool hidden_ = false;
    bool masksToBounds_ = false;
    std::optional<Color> backgroundColor_;
    double cornerRadius_ = 0;
    CornerCurve cornerCurve_ = CornerCurve::circular;
    CornerMask maskedCorners_ = CornerMask::all;
    double borderWidth_ = 0;
    std::optional<Color> borderColor_ = Color::black();
    std::optional<Color> shadowColor_ = Color::black();
    double shadowOpacity_ = 0;
    Size shadowOffset_{0, -3};
    double shadowRadius_ = 3;
    std::optional<Path> shadowPath_;
    std::shared_ptr<const Image> contents_;
    std::shared_ptr<Layer> mask_;
    std::string name_;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    Layer* superlayer_ = nullptr;
    View* owningView_ = nullptr;
    std::map<std::string, RunningAnimation> animations_;
    std::uint64_t animationSerial_ = 0;
};

enum class GradientType { axial, radial, conic };

// A layer that fills its bounds with a colour gradient.
class GradientLayer : public Layer {
public:
    const std::vector<Color>& colors() const { return colors_; }
    void setColors(std::vector<Color> c) { colors_ = std::move(c); }
    // Stops in 0...1 for each colour; absent spreads the colours evenly.
    const std::optional<std::vector<double>>& locations() const { return locations_; }
    void setLocations(std::optional<std::vector<double>> l) { locations_ = std::move(l); }
    // In the unit square of the bounds.
    Point startPoint() const { return startPoint_; }
    void setStartPoint(Point p) { startPoint_ = p; }
    Point endPoint() const { return endPoint_; }
    void setEndPoint(Point p) { endPoint_ = p; }
    GradientType type() const { return type_; }
    void setType(GradientType t) { type_ = t; }

    std::string typeName() const override { return "GradientLayer"; }

private:
    std::vector<Color> colors_;
    std::optional<std::vector<double>> locations_;
    Point startPoint_{0.5, 0};
    Point endPoint_{0.5, 1};
    GradientType type_ = GradientType::axial;
};

enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };
enum class FillRule { nonZero, evenOdd };

// A layer that draws a path.
class ShapeLayer : public Layer {
public:
    const Path& path() const { return path_; }
    void setPath(Path p) { path_ = std::move(p); }
    std::optional<Color> fillColor() const { return fillColor_; }
    void setFillColor(std::optional<Color> c) { fillColor_ = c; }
    std::optional<Color> strokeColor() const { return strokeColor_; }
    void setStrokeColor(std::optional<Color> c) { strokeColor_ = c; }
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double w) { lineWidth_ = w; }
    LineCap lineCap() const { return lineCap_; }
    void setLineCap(LineCap c) { lineCap_ = c; }
    LineJoin lineJoin() const { return lineJoin_; }
    void setLineJoin(LineJoin j) { lineJoin_ = j; }
    double strokeStart() const { return strokeStart_; }
    void setStrokeStart(double s) { strokeStart_ = s; }
    double strokeEnd() const { return strokeEnd_; }
    void setStrokeEnd(double e) { strokeEnd_ = e; }
    const std::vector<double>& lineDashPattern() const { return dash_; }
    void setLineDashPattern(std::vector<double> d) { dash_ = std::move(d); }
    FillRule fillRule() const { return fillRule_; }
    void setFillRule(FillRule r) { fillRule_ = r; }

    std::string typeName() const override { return "ShapeLayer"; }
    // Adds "path", "strokeStart", "strokeEnd", "lineWidth", "strokeColor" and "fillColor".
    AnimationValue modelValue(const std::string& keyPath) const override;

private:
    Path path_;
    std::optional<Color> fillColor_ = Color::black();
    std::optional<Color> strokeColor_;
    double lineWidth_ = 1;
    LineCap lineCap_ = LineCap::butt;
    LineJoin lineJoin_ = LineJoin::miter;
    double strokeStart_ = 0;
    double strokeEnd_ = 1;
    std::vector<double> dash_;
    FillRule fillRule_ = FillRule::nonZero;
};

}  // namespace qor::platform::ui
