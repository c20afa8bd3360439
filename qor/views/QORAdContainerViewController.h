// Public: the base of the containers that hold one full-screen ad view and hand its dismissal over to it.
#pragma once

#include <functional>
#include <memory>

#include "qor/platform/ui/ViewController.h"

namespace qor {

// Holds one ad view filling its own view, forwards the view's finish reason and then takes itself away the way it
// came (dismissed when presented, whatever was put over it first; detached when embedded as a child). The view
// decides the finish, once; the container only asks it. Taken away by other hands (dismissed, removed from its
// parent, released) it hands the dismissal to the view (`finishDismissedByHost`), whose end then goes straight to
// `onFinished`, and leaves its removal to whoever did it. Going away returns the view to its unbound state. Its
// bodies are in the library (QORAdContainerViewControllerBody.h, instantiated once per container). Main thread.
template <class AdView, class FinishReason>
class QORAdContainerViewController : public platform::ui::ViewController {
public:
    // Full-screen presentation, cross dissolve.
    explicit QORAdContainerViewController(std::shared_ptr<AdView> adView);
    ~QORAdContainerViewController() override;

    std::function<void(FinishReason)> onFinished;
    bool didFinish() const;

    void viewDidLoad() override;
    void viewDidDisappear(bool animated) override;
    void didMoveToParent(platform::ui::ViewController* parent) override;

    // The view's finish, forwarded once by the view.
    void handleFinished(FinishReason reason);

protected:
    const std::shared_ptr<AdView> adView_;

private:
    // The presentation ended without the view finishing it.
    void finishDismissed();

    // Set while this container takes itself away, so that its own removal is not read as someone else's.
    bool removingItself_ = false;
    bool wasEmbedded_ = false;
};

}  // namespace qor
