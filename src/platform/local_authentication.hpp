#pragma once
// LocalAuthentication's numbers, shared by the capability check and the
// fingerprint evaluation stand-ins.

namespace mv::platform {

// Device owner authentication with biometrics.
inline constexpr long kLAPolicyDeviceOwnerAuthenticationWithBiometrics = 1;

// The codes of the LocalAuthentication error domain.
inline constexpr long kLAErrorAuthenticationFailed = -1;
inline constexpr long kLAErrorUserCancel = -2;
inline constexpr long kLAErrorUserFallback = -3;
inline constexpr long kLAErrorSystemCancel = -4;
inline constexpr long kLAErrorPasscodeNotSet = -5;
inline constexpr long kLAErrorBiometryNotAvailable = -6;
inline constexpr long kLAErrorBiometryNotEnrolled = -7;
inline constexpr long kLAErrorBiometryLockout = -8;
inline constexpr long kLAErrorAppCancel = -9;
inline constexpr long kLAErrorInvalidContext = -10;
inline constexpr long kLAErrorNotInteractive = -1004;

// LABiometryType
inline constexpr long kLABiometryTypeNone = 0;
inline constexpr long kLABiometryTypeTouchID = 1;
inline constexpr long kLABiometryTypeFaceID = 2;

}  // namespace mv::platform
