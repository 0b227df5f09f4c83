import { describe, expect, it } from "vitest";
import { filterPermissionRows, permissionCategory, permissionRows, shortPermissionName } from "./permissions.js";

describe("permissions", () => {
  it.each([
    ["android.permission.CAMERA", "CAMERA", "Camera"],
    ["com.google.android.gms.permission.AD_ID", "GMS.AD_ID", "Advertising"],
    ["COM.GOOGLE.ANDROID.GMS.PERMISSION.ACTIVITY_RECOGNITION", "GMS.ACTIVITY_RECOGNITION", "Other"],
    ["com.google.android.finsky.permission.BIND_GET_INSTALL_REFERRER_SERVICE", "FINSKY.BIND_GET_INSTALL_REFERRER_SERVICE", "Other"],
    ["com.google.android.c2dm.permission.RECEIVE", "C2DM.RECEIVE", "Other"],
    ["com.google.android.providers.gsf.permission.READ_GSERVICES", "GSF.READ_GSERVICES", "Other"],
    ["android.permission.ACCESS_FINE_LOCATION", "ACCESS_FINE_LOCATION", "Location"],
    ["android.permission.READ_MEDIA_IMAGES", "READ_MEDIA_IMAGES", "Other"],
    ["android.permission.WRITE_EXTERNAL_STORAGE", "WRITE_EXTERNAL_STORAGE", "Storage"],
    ["android.permission.ACCESS_WIFI_STATE", "ACCESS_WIFI_STATE", "Network"],
    ["android.permission.READ_PHONE_STATE", "READ_PHONE_STATE", "Phone"],
    ["android.permission.RECEIVE_SMS", "RECEIVE_SMS", "Messaging"],
    ["android.permission.READ_CONTACTS", "READ_CONTACTS", "Contacts"],
    ["android.permission.RECORD_AUDIO", "RECORD_AUDIO", "Microphone"],
    ["android.permission.BLUETOOTH_CONNECT", "BLUETOOTH_CONNECT", "Bluetooth"],
    ["android.permission.POST_NOTIFICATIONS", "POST_NOTIFICATIONS", "Notifications"],
    ["android.permission.SCHEDULE_EXACT_ALARM", "SCHEDULE_EXACT_ALARM", "Notifications"],
    ["com.android.vending.BILLING", "com.android.vending.BILLING", "Billing"],
    ["android.permission.RECEIVE_BOOT_COMPLETED", "RECEIVE_BOOT_COMPLETED", "System"],
    ["android.permission.WAKE_LOCK", "WAKE_LOCK", "System"],
    ["android.permission.USE_BIOMETRIC", "USE_BIOMETRIC", "Hardware"],
    ["android.permission.ACCESS_ADSERVICES_AD_ID", "ACCESS_ADSERVICES_AD_ID", "Advertising"],
    ["com.example.shop.DYNAMIC_RECEIVER_NOT_EXPORTED_PERMISSION", "com.example.shop.DYNAMIC_RECEIVER_NOT_EXPORTED_PERMISSION", "Other"],
  ])("%s shows as %s in %s", (full, short, category) => {
    expect(shortPermissionName(full)).toBe(short);
    expect(permissionCategory(full)).toBe(category);
  });

  it("the first matching rule wins: a camera permission about storage is Camera", () => {
    expect(permissionCategory("com.example.CAMERA_STORAGE")).toBe("Camera");
  });

  const info = {
    permissions: ["android.permission.INTERNET", "android.permission.CAMERA", "android.permission.ACCESS_FINE_LOCATION"],
    grantedPermissions: ["android.permission.CAMERA", "android.permission.POST_NOTIFICATIONS"],
  };

  it("lists each requested or granted permission once, granted first, then by short name", () => {
    expect(permissionRows(info)).toEqual([
      { full: "android.permission.CAMERA", short: "CAMERA", granted: true, category: "Camera" },
      { full: "android.permission.POST_NOTIFICATIONS", short: "POST_NOTIFICATIONS", granted: true, category: "Notifications" },
      { full: "android.permission.ACCESS_FINE_LOCATION", short: "ACCESS_FINE_LOCATION", granted: false, category: "Location" },
      { full: "android.permission.INTERNET", short: "INTERNET", granted: false, category: "Network" },
    ]);
    expect(permissionRows({ permissions: [], grantedPermissions: [] })).toEqual([]);
  });

  it.each([
    ["camera", ["CAMERA"]],
    ["android.permission.int", ["INTERNET"]],
    ["LOCATION", ["ACCESS_FINE_LOCATION"]],
    ["", ["CAMERA", "POST_NOTIFICATIONS", "ACCESS_FINE_LOCATION", "INTERNET"]],
    ["bluetooth", []],
  ])("the filter %j keeps %j", (filter, shorts) => {
    expect(filterPermissionRows(permissionRows(info), filter).map((row) => row.short)).toEqual(shorts);
  });
});
