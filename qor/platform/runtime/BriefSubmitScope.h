#pragma once

namespace qor::platform {

// Jobs submitted to the worker pool from this thread while the scope lives are brief: until such a job calls
// endBriefJob() or starts a runtime wait (BlockingScope), it runs no caller's code and waits for nothing. A
// brief job wakes no parked worker while the workers running brief jobs can take it within a few jobs each, so
// a burst of them keeps to a few warm threads; once a running job's brief part ends, the jobs queued behind it
// get threads of their own.
class BriefSubmitScope {
public:
    BriefSubmitScope();
    ~BriefSubmitScope();
    BriefSubmitScope(const BriefSubmitScope&) = delete;
    BriefSubmitScope& operator=(const BriefSubmitScope&) = delete;

private:
    bool previous_;
};

// Ends the brief part of the job running on this thread; elsewhere a no-op.
void endBriefJob();

}  // namespace qor::platform
