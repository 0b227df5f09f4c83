"""Two devices behind the fake multiplexer: an iPad nobody has tapped Trust on, listed first, and a paired
iPhone with apps, provisioning profiles (one expired) and configuration profiles (one the proxy's root CA).
Values are in the fake's plist-JSON (tests/fakes/ios_device/plist_json.hpp).
"""
import datetime

PHONE_UDID = "00008110-001C2D3E4F5A6B7C"
PHONE_NAME = "Ann's iPhone"
PHONE_TYPE = "iPhone15,2"
PHONE_VERSION = "17.5"
TABLET_UDID = "00008027-000A1B2C3D4E5F60"
TABLET_NAME = "Workshop iPad"

# Given out of order and in mixed letter case: the list must come back sorted by name, ignoring case.
APPS = {
    "com.example.zeta": {"CFBundleDisplayName": "Zeta Maps", "CFBundleShortVersionString": "4.1",
                         "CFBundleVersion": "410"},
    "com.example.notes": {"CFBundleDisplayName": "beta Notes", "CFBundleShortVersionString": "0.9",
                          "CFBundleVersion": "90", "Entitlements": {"get-task-allow": True}},
    "com.example.camera": {"CFBundleName": "Alpha Camera", "CFBundleShortVersionString": "2.0",
                           "CFBundleVersion": "200", "Entitlements": {"get-task-allow": False}},
}
SORTED_APP_NAMES = ["Alpha Camera", "beta Notes", "Zeta Maps"]
DEBUGGABLE_APP = "beta Notes"


def provisioning_profile(name, uuid, expires):
    return {"plist": {
        "Name": name, "UUID": uuid, "TeamName": "Example Team", "TeamIdentifier": ["EXAMPLE123"],
        "CreationDate": {"$date": "2019-01-01T00:00:00Z"}, "ExpirationDate": {"$date": expires},
        "ProvisionedDevices": [PHONE_UDID, TABLET_UDID], "Entitlements": {"get-task-allow": True}}}


def a_year_from_now():
    # Relative, so the profile stays current; libplist 2.2 holds no date past January 2069 anyway.
    later = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(days=365)
    return later.strftime("%Y-%m-%dT00:00:00Z")


CURRENT_EXPIRY = a_year_from_now()
EXPIRED_PROFILE = "Old Wildcard Dev"
CURRENT_PROFILE = "Shop App Dev"
PROVISIONING_PROFILES = [
    provisioning_profile(CURRENT_PROFILE, "5A1C0E84-2C6B-4B8E-9F0D-1C2B3A4D5E6F", CURRENT_EXPIRY),
    provisioning_profile(EXPIRED_PROFILE, "0F9E8D7C-6B5A-4938-A7B6-C5D4E3F2A1B0", "2020-03-01T00:00:00Z"),
]

PROXY_CA_PROFILE = "Tessavo Root CA"
OTHER_CONFIG_PROFILE = "Office Wi-Fi"
CONFIG_PROFILES = {
    "Status": "Acknowledged",
    "OrderedIdentifiers": ["com.example.wifi", "com.tessavo.rootca"],
    "ProfileMetadata": {
        "com.example.wifi": {"PayloadDisplayName": OTHER_CONFIG_PROFILE, "PayloadOrganization": "Example Corp",
                             "PayloadUUID": "6C1D2E3F-4A5B-4C6D-8E7F-9A0B1C2D3E4F", "PayloadVersion": 1,
                             "PayloadRemovalDisallowed": True},
        "com.tessavo.rootca": {"PayloadDisplayName": PROXY_CA_PROFILE,
                               "PayloadUUID": "1B2C3D4E-5F60-4718-9A0B-C1D2E3F4A5B6", "PayloadVersion": 1,
                               "PayloadRemovalDisallowed": False},
    },
    "ProfileManifest": {
        "com.example.wifi": {"Description": "Wi-Fi settings", "IsActive": True},
        "com.tessavo.rootca": {"Description": "Proxy root certificate", "IsActive": True},
    },
}


def two_devices():
    return {"devices": [
        {"udid": TABLET_UDID, "device_id": 7, "paired": False,
         "values": {"DeviceName": TABLET_NAME, "ProductType": "iPad13,4", "ProductVersion": "16.7.2",
                    "DeviceClass": "iPad"}},
        {"udid": PHONE_UDID, "device_id": 3,
         "values": {"DeviceName": PHONE_NAME, "ProductType": PHONE_TYPE, "ProductVersion": PHONE_VERSION,
                    "DeviceClass": "iPhone", "SerialNumber": "F2LANN000001"},
         "apps": APPS, "provisioning_profiles": PROVISIONING_PROFILES, "config_profiles": CONFIG_PROFILES},
    ]}


# The phone with one app showing one web page; its Web Inspector carries that page to `page_socket`
# (a DevTools page address of a real browser).
WEB_APP_ID = "PID:412"
WEB_APP_NAME = "Duck Shop"
WEB_PAGE_ID = 1
WEB_PAGE_TITLE = "Cart"
WEB_PAGE_URL = "https://shop.example/cart"


def phone_with_web_view(page_socket):
    return {"devices": [
        {"udid": PHONE_UDID, "device_id": 3,
         "values": {"DeviceName": PHONE_NAME, "ProductType": PHONE_TYPE, "ProductVersion": PHONE_VERSION,
                    "DeviceClass": "iPhone"},
         "inspector": {
             "applications": {WEB_APP_ID: {"WIRApplicationNameKey": WEB_APP_NAME,
                                           "WIRApplicationBundleIdentifierKey": "com.example.shop",
                                           "WIRIsApplicationProxyKey": False}},
             "listings": {WEB_APP_ID: {str(WEB_PAGE_ID): {"WIRPageIdentifierKey": WEB_PAGE_ID,
                                                          "WIRTitleKey": WEB_PAGE_TITLE,
                                                          "WIRURLKey": WEB_PAGE_URL}}},
             "page_socket": page_socket}},
    ]}


# Two phones whose web-view card has nothing to open: one app without pages, and a phone whose
# device tunnel offers no Web Inspector service (the setting is off).
QUIET_UDID = "00008120-0011AA22BB33CC44"
QUIET_NAME = "Quiet iPhone"
NO_INSPECTOR_UDID = "00008120-0055DD66EE77FF88"
NO_INSPECTOR_NAME = "Locked iPhone"


def phones_without_web_views():
    def phone(udid, device_id, name, **more):
        return {"udid": udid, "device_id": device_id,
                "values": {"DeviceName": name, "ProductType": PHONE_TYPE, "ProductVersion": PHONE_VERSION,
                           "DeviceClass": "iPhone"}, **more}

    return {"devices": [
        phone(QUIET_UDID, 4, QUIET_NAME,
              inspector={"applications": {"PID:77": {"WIRApplicationNameKey": "Settings"}}}),
        phone(NO_INSPECTOR_UDID, 5, NO_INSPECTOR_NAME, faults={"rsd": "no_web_inspector"}),
    ]}
