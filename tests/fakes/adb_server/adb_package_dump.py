"""`dumpsys package NAME` as Android 14 prints it, made from what the fake knows of the package.

The layout follows real dumps (resolver table, key sets, the "Packages:" record with its "User 0:"
block, queries, dexopt state), so readers of the text meet the keys where a phone puts them.
Identity hashes, the app id and the signature are derived from the name, so a dump is stable.
"""
import posixpath
import zlib

from adb_scenario import Package

DEFAULT_MIN_SDK = 21
DEFAULT_TARGET_SDK = 33
SHELL_PACKAGE = "com.android.shell"


def package_dump(package: Package) -> str:
    name = package.name
    seed = zlib.crc32(name.encode())
    code_path = posixpath.dirname(package.apk_paths[0]) if package.apk_paths else f"/data/app/{name}-1"
    flags = "[ " + " ".join(["SYSTEM"] * package.system + ["HAS_CODE", "ALLOW_CLEAR_USER_DATA", "ALLOW_BACKUP"]) + " ]"
    min_sdk = package.min_sdk if package.min_sdk is not None else DEFAULT_MIN_SDK
    target_sdk = package.target_sdk if package.target_sdk is not None else DEFAULT_TARGET_SDK
    # An app installed from the shell has no installer; the shell initiated it.
    source = ([f"    installerPackageName={package.installer}", f"    initiatingPackageName={package.installer}"]
              if package.installer else [f"    initiatingPackageName={SHELL_PACKAGE}"])
    lines = [
        "Activity Resolver Table:",
        "  Non-Data Actions:",
        "      android.intent.action.MAIN:",
        f"        {_hash(seed, 1)} {name}/.MainActivity filter {_hash(seed, 2)}",
        '          Action: "android.intent.action.MAIN"',
        '          Category: "android.intent.category.LAUNCHER"',
        "",
        "Key Set Manager:",
        f"  [{name}]",
        f"      Signing KeySets: {seed % 200 + 1}",
        "",
        "Packages:",
        f"  Package [{name}] ({_hash(seed, 3)}):",
        f"    appId={_app_id(seed)}",
        f"    pkg=Package{{{_hash(seed, 4)} {name}}}",
        f"    codePath={code_path}",
        f"    resourcePath={code_path}",
        f"    legacyNativeLibraryDir={code_path}/lib",
        "    extractNativeLibs=false",
        "    primaryCpuAbi=null",
        "    secondaryCpuAbi=null",
        "    cpuAbiOverride=null",
        f"    versionCode={package.version_code} minSdk={min_sdk} targetSdk={target_sdk}",
        "    minExtensionVersions=[]",
        f"    versionName={package.version_name or 'null'}",
        "    hiddenApiEnforcementPolicy=2",
        "    usesNonSdkApi=false",
        "    splits=[base]",
        "    apkSigningVersion=2",
        f"    flags={flags}",
        "    privateFlags=[ PRIVATE_FLAG_ACTIVITIES_RESIZE_MODE_RESIZEABLE_VIA_SDK_VERSION "
        "ALLOW_AUDIO_PLAYBACK_CAPTURE PRIVATE_FLAG_ALLOW_NATIVE_HEAP_POINTER_TAGGING ]",
        "    forceQueryable=false",
        "    queriesPackages=[]",
        f"    dataDir=/data/user/0/{name}",
        "    supportsScreens=[small, medium, large, xlarge, resizeable, anyDensity]",
        f"    timeStamp={package.installed}",
        f"    lastUpdateTime={package.installed}",
        *source,
        "    originatingPackageName=null",
        "    packageSource=0",
        f"    signatures=PackageSignatures{{{_hash(seed, 5)} version:2, signatures:[{_hash(seed, 6, 8)}], "
        "past signatures:[]}",
        "    installPermissionsFixed=true",
        f"    pkgFlags={flags}",
        "    requested permissions:",
        "      android.permission.INTERNET",
        "    install permissions:",
        "      android.permission.INTERNET: granted=true",
        f"    User 0: ceDataInode={seed % 900000 + 100000} installed=true hidden=false suspended=false "
        "distractionFlags=0 stopped=false notLaunched=false enabled=0 instant=false virtual=false",
        "      installReason=0",
        f"      firstInstallTime={package.installed}",
        "      uninstallReason=0",
        "      gids=[3003]",
        "      runtime permissions:",
        "",
        "Queries:",
        "  system apps queryable: false",
        "  queryable via interaction:",
        "    User 0:",
        f"      [{SHELL_PACKAGE}]:",
        f"        {name}",
        "",
        "Dexopt state:",
        f"  [{name}]",
        f"    path: {code_path}/base.apk",
        "      arm64: [status=verify] [reason=install]",
        "",
    ]
    return "\n".join(lines)


def _hash(seed: int, salt: int, digits: int = 7) -> str:
    return f"{zlib.crc32(f'{seed}:{salt}'.encode()):08x}"[:digits]


def _app_id(seed: int) -> int:
    return 10100 + seed % 900
