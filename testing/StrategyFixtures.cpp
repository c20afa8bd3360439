/*
 * Builds canned strategy answers for tests. body gives the text of a fixture, and answer wraps
 * that text in a response, setting a status or content type only for the fixtures that need
 * another one. splashPolicyAnswer stands apart: it builds a document with a single placement
 * around an id the caller picks. Nothing is kept between calls.
 */
#include "testing/StrategyFixtures.h"

namespace qor::testkit::StrategyFixtures {

std::string body(Fixture fixture) {
    switch (fixture) {
        case Fixture::multiPlacement:
            // Four placements that spell the same kinds of setting differently. The first nests
            // them in policy objects; the second and third keep them flat, with numbers as strings
            // ("5.5", "1500") and switches as "yes", "1", 1 or "y". The third is identified by a
            // numeric placementId, 12345, instead of a mediaSiteId string. The last is disabled
            // and has an empty mapping.
            return R"({"code":0,"msg":"ok","data":{
"version":"2024.05.01-3","ttlSeconds":600,"fetchedAt":"2024-05-01T08:30:00Z",
"global":{
  "requestPolicy":{"requestTimeoutSeconds":2.5,"adCount":1},
  "displayPolicy":{"exposureRatio":0.5,"exposureDurationMs":1000},
  "reportPolicy":{"enableExposure":true,"enableClick":true,"dedupeWindowSeconds":600},
  "frequencyPolicy":{"maxRequestPerMinute":30},
  "fallbackPolicy":{"allowStaleCache":true,"allowLocalDefault":true,"defaultBannerRefreshIntervalSeconds":45}},
"placements":[
  {"mediaSiteId":"ms-native-1","tagId":"tag-1","adType":"native","enabled":true,"displayStyle":"DOUBLE_IMAGE",
   "requestPolicy":{"requestTimeoutSeconds":3,"bidfloor":12.9,"adCount":1,"supportDeeplink":true,"materialTypes":["image","video"]},
   "displayPolicy":{"exposureRatio":0.6,"exposureDurationMs":1500,"closeEnabled":true},
   "reportPolicy":{"enableVideoEvents":false,"requiredMacros":["__TS__"]},
   "frequencyPolicy":{"maxRequestPerMinute":2,"maxShowPerSession":5},
   "fallbackPolicy":{"allowStaleCache":false,"allowLocalDefault":true},
   "mapping":[
     {"supplierId":"sdk-a","channelCode":"csj","adBusiness":2,"priority":1,"ecpm":120,"timeOut":800},
     {"upstreamId":"2002","channelCode":"API","upstreamAppId":"app-b","upstreamSiteId":"b-site","priority":2,
      "ecpm":"80","timeOut":"500","cacheTime":5,"distributionRatio":100}]},
  {"mediaSiteId":"ms-banner-1","adType":3,"enabled":"yes","displayStyle":"THREE_IMAGE",
   "timeOut":2000,"w":640,"h":100,"bidFloor":"5.5","dplink":1,"exposureMinVisiblePercent":50,"exposureTime":2,
   "refreshInterval":30,"closeEnabled":"1","allowStaleCache":"yes",
   "mapping":[{"upstreamId":3003,"channelCode":"api","upstreamSiteId":"c-site","priority":1}]},
  {"placementId":12345,"type":"Rewarded_Video","ss":"3","enabled":1,
   "timeoutMs":"1500","exposureDurationMs":100,"autoplay":"y","skipAfterSeconds":"5",
   "mapping":[{"upstreamId":"7","tag":"KS","adSpotId":"ks-site","ta":"0.5","it":2,"cacheTtl":1500,"biddingEnabled":"no"}]},
  {"mediaSiteId":"ms-disabled","adType":"splash","enabled":false,"mapping":[]}]}})";
        case Fixture::legacyFlat:
            // The placement's fields lie at the top level beside code and msg, with neither a data
            // object nor a placements list.
            return R"({"code":0,"msg":"success","mediaSiteId":"ms-legacy-1","adType":2,"parallelType":1,"timeOut":3000,
"exposureTime":5,"pc":30,"displayStyle":"IMAGE_LEFT_TEXT_RIGHT",
"mapping":[{"upstreamId":101,"upstreamAppId":"a1","upstreamSiteId":"s1","channelCode":"gdt","adBusiness":2,"ecpm":50,
"priority":1,"cacheTime":10,"timeOut":500,"distributionRatio":100}]})";
        case Fixture::nestedFlatData:
            // The same flat shape one level down, inside data, and with code as the string "0".
            return R"({"code":"0","msg":"ok","data":{"mediaSiteId":"m1","adType":1,
"mapping":[{"upstreamId":7,"channelCode":"API","timeOut":300,"cacheTime":5}]}})";
        case Fixture::alternativeKeys:
            // Other names for the usual keys, such as placementPolicies for placements and siteId
            // for mediaSiteId, again without a data object; ttl is the string "120".
            return R"({"code":0,"message":"ok","strategyVersion":7,"ttl":"120",
"placementPolicies":[{"siteId":"ms-alt-1","type":"banner","dplink":"true","timeout":1200,
"mapping":[{"upstreamId":"9","sdkTag":"API","adSpotId":"alt-site"}]}]})";
        case Fixture::businessError: return R"({"code":1})";
        case Fixture::businessErrorMessageOnly: return R"({"code":5,"message":"quota exceeded"})";
        case Fixture::topLevelArray: return R"([{"code":0}])";
        case Fixture::noContent:
        case Fixture::serverErrorEmpty: return "";
        case Fixture::multipleChoices: return "moved elsewhere";
    }
    // Reached only by a value that is none of the cases above, since each of them returns.
    return "";
}

LoopbackServer::Response answer(Fixture fixture) {
    LoopbackServer::Response response;
    response.body = body(fixture);
    switch (fixture) {
        case Fixture::noContent: response.status = 204; break;
        case Fixture::serverErrorEmpty: response.status = 500; break;
        case Fixture::multipleChoices:
            response.status = 300;
            response.contentType = "text/plain";
            break;
        // The remaining fixtures, business errors included, keep the response's default status and
        // content type: their error is in the body alone.
        default: break;
    }
    return response;
}

LoopbackServer::Response splashPolicyAnswer(const std::string& placementId) {
    // placementId is spliced into the JSON as it is, without escaping, so it must not contain
    // quotes, backslashes or control characters. With "s1" the placement begins
    // {"mediaSiteId":"s1","adType":"splash".
    return {.status = 200,
            .body = R"({"code":0,"msg":"ok","data":{"version":"splash-1","ttlSeconds":600,"placements":[)"
                    R"({"mediaSiteId":")" +
                    placementId +
                    R"(","adType":"splash","enabled":true,)"
                    R"("displayPolicy":{"countdownSeconds":3.7,"showTimeoutSeconds":0.5,"skipEnabled":false},)"
                    R"("reportPolicy":{"enableVideoEvents":false},)"
                    R"("mapping":[{"supplierId":"sdk-a","channelCode":"API","priority":1}]}]}})"};
}

}  // namespace qor::testkit::StrategyFixtures
