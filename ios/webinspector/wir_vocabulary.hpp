#pragma once
// The selectors and argument keys of the Web Inspector's remote procedure calls, exactly as the
// device spells them. Every selector ends with a colon.
namespace tessavo::ios::webinspector {

namespace wir_selector {
inline constexpr const char* kReportIdentifier = "_rpc_reportIdentifier:";
inline constexpr const char* kGetConnectedApplications = "_rpc_getConnectedApplications:";
inline constexpr const char* kReportConnectedApplicationList = "_rpc_reportConnectedApplicationList:";
inline constexpr const char* kForwardGetListing = "_rpc_forwardGetListing:";
inline constexpr const char* kApplicationSentListing = "_rpc_applicationSentListing:";
inline constexpr const char* kForwardSocketSetup = "_rpc_forwardSocketSetup:";
inline constexpr const char* kForwardSocketData = "_rpc_forwardSocketData:";
inline constexpr const char* kForwardDidClose = "_rpc_forwardDidClose:";
inline constexpr const char* kApplicationSentData = "_rpc_applicationSentData:";
}  // namespace wir_selector

namespace wir_key {
inline constexpr const char* kSelector = "__selector";
inline constexpr const char* kArgument = "__argument";
inline constexpr const char* kConnectionIdentifier = "WIRConnectionIdentifierKey";
inline constexpr const char* kApplicationIdentifier = "WIRApplicationIdentifierKey";
inline constexpr const char* kPageIdentifier = "WIRPageIdentifierKey";
inline constexpr const char* kSender = "WIRSenderKey";
inline constexpr const char* kSocketData = "WIRSocketDataKey";
inline constexpr const char* kAutomaticallyPause = "WIRAutomaticallyPause";
inline constexpr const char* kApplicationDictionary = "WIRApplicationDictionaryKey";
inline constexpr const char* kApplicationName = "WIRApplicationNameKey";
inline constexpr const char* kApplicationBundleIdentifier = "WIRApplicationBundleIdentifierKey";
inline constexpr const char* kIsApplicationProxy = "WIRIsApplicationProxyKey";
inline constexpr const char* kListing = "WIRListingKey";
inline constexpr const char* kTitle = "WIRTitleKey";
inline constexpr const char* kUrl = "WIRURLKey";
inline constexpr const char* kMessageData = "WIRMessageDataKey";
}  // namespace wir_key

}  // namespace tessavo::ios::webinspector
