// Reads the device's `dumpsys package NAME` text into the APK Inspector's record. Keys are found
// case-sensitively wherever they stand (also at the end of a longer key); the first one wins.

function after(dump, key) {
  const at = dump.indexOf(key);
  return at === -1 ? null : dump.slice(at + key.length);
}

// The rest of the key's line, trimmed.
function line(dump, key) {
  const rest = after(dump, key);
  if (rest === null) return null;
  return rest.split(/\r?\n/, 1)[0].trim() || null;
}

// Up to the next blank.
function word(dump, key) {
  const value = after(dump, key)?.match(/^\S*/)[0];
  return value || null;
}

// The dump prints "primaryCpuAbi=null" for an app without native code: no value, not the word.
function wordOrNull(dump, key) {
  const value = word(dump, key);
  return value === "null" ? null : value;
}

// Digits, kept as text so a long version code keeps every one of them.
function number(dump, key) {
  return after(dump, key)?.match(/^\d+/)?.[0] ?? null;
}

// "[a, b c]" after the key, split at commas and blanks (or at blanks only).
function bracketList(dump, key, separators = /[\s,]+/) {
  const rest = after(dump, key);
  if (rest === null) return [];
  const end = rest.indexOf("]");
  return (end === -1 ? rest : rest.slice(0, end)).split(separators).filter(Boolean);
}

// The text from `start` (ignoring case when asked) to the first of `ends`, or to the end.
function section(dump, start, ends, { ignoreCase = false } = {}) {
  const at = ignoreCase ? dump.toLowerCase().indexOf(start.toLowerCase()) : dump.indexOf(start);
  if (at === -1) return null;
  const body = dump.slice(at + start.length);
  const cut = Math.min(...ends.map((end) => body.search(end)).filter((i) => i !== -1), body.length);
  return body.slice(0, cut);
}

const unique = (items) => [...new Set(items)];
const literal = (text) => new RegExp(text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"));
const PERMISSION = /[A-Za-z0-9_.]+\.permission\.[A-Z_]+/g;

function requestedPermissions(dump) {
  const text = section(dump, "requested permissions:", [/install permissions:/, /runtime permissions:/], { ignoreCase: true });
  return text === null ? [] : unique(text.match(PERMISSION) ?? []);
}

function grantedPermissions(dump) {
  const text = section(dump, "runtime permissions:", [/User\s*\d/, /Queries:/]);
  if (text === null) return [];
  const granted = /([A-Za-z0-9_.]+\.permission\.[A-Z_]+):\s*granted=true/g;
  return unique([...text.matchAll(granted)].map((m) => m[1]));
}

const RESOLVER_TABLES = {
  activities: "Activity Resolver Table:",
  services: "Service Resolver Table:",
  receivers: "Receiver Resolver Table:",
  providers: "Provider Resolver Table:",
};
const MAX_COMPONENTS = 50;

// A table ends at the next table, at "Queries:", or at the next section of the dump (a line that starts
// in its first column, such as "Registered ContentProviders:").
function components(dump, packageName, header) {
  const others = Object.values(RESOLVER_TABLES).filter((h) => h !== header).map(literal);
  const text = section(dump, header, [...others, /Queries:/, /\n\S/]);
  if (text === null) return [];
  const prefix = `${packageName}/`;
  const names = [];
  for (let at = text.indexOf(prefix); at !== -1; at = text.indexOf(prefix, at + prefix.length)) {
    const name = text.slice(at + prefix.length).match(/^\S*/)[0];
    if (name) names.push(name);
  }
  return unique(names).slice(0, MAX_COMPONENTS);
}

// The package's own signatures, "signatures:[4f3e2d1c]" inside PackageSignatures{...}; Android 12 and
// later print a domain-verification "Signatures: [4F:3E:...]" line first, which is not it.
function signatures(dump) {
  const own = /PackageSignatures\{[^}]*?signatures:\s*\[([^\]]*)\]/i.exec(dump)?.[1];
  const list = own ?? /Signatures:\s*\[([^\]]*)\]/i.exec(dump)?.[1] ?? "";
  return (list.match(/[0-9a-f]{8}/gi) ?? []).slice(0, 10);
}

// The words of the package's flag list ("pkgFlags=[ HAS_CODE SYSTEM ]", older dumps "flags=[ ... ]").
function packageFlags(dump) {
  const list = /pkgFlags=\[([^\]]*)\]/.exec(dump)?.[1] ?? /\bflags=\[([^\]]*)\]/.exec(dump)?.[1] ?? "";
  return list.split(/\s+/).filter(Boolean);
}

// "enabled=0" is the default state; 2, 3 and 4 are the disabled ones (by the app, the user, until used).
function enabledState(dump) {
  return /\benabled=(\d+)/.exec(dump)?.[1] ?? null;
}

function libraryNames(dump, start, ends) {
  const text = section(dump, start, ends);
  return text === null ? [] : (text.match(/[A-Za-z0-9_.]+/g) ?? []).slice(0, 20);
}

function usesFeatures(dump) {
  return [...dump.matchAll(/uses-feature(?::|[ \t]+)([^\r\n]*)/g)].map((m) => m[1].trim()).slice(0, 30);
}

function appLabel(dump) {
  return /Application label[^:\r\n]*:([^\r\n]*)/i.exec(dump)?.[1].trim() || null;
}

export function parsePackageDump(dump, packageName) {
  const text = String(dump ?? "");
  const has = (key) => text.includes(key);
  const apkPath = line(text, "codePath=");
  const [activities, services, receivers, providers] = Object.values(RESOLVER_TABLES).map((h) => components(text, packageName, h));
  return {
    packageName,
    versionName: word(text, "versionName="),
    versionCode: number(text, "versionCode="),
    firstInstallTime: line(text, "firstInstallTime="),
    lastUpdateTime: line(text, "lastUpdateTime="),
    targetSdk: number(text, "targetSdk="),
    minSdk: number(text, "minSdk="),
    compileSdk: number(text, "compileSdkVersion="),
    apkPath,
    permissions: requestedPermissions(text),
    grantedPermissions: grantedPermissions(text),
    userId: number(text, "userId="),
    sharedUserId: word(text, "sharedUser="),
    dataDir: line(text, "dataDir="),
    isSystemApp: packageFlags(text).includes("SYSTEM") || Boolean(apkPath?.includes("/system/")),
    isEnabled: !["2", "3", "4"].includes(enabledState(text)) && !has("enabledSetting=DISABLED"),
    isDebuggable: has("DEBUGGABLE") || has("debuggable=true"),
    isProfileable: has("PROFILEABLE"),
    hasCode: !has("HAS_CODE=false"),
    installer: line(text, "installerPackageName="),
    signatures: signatures(text),
    activities,
    services,
    receivers,
    providers,
    primaryCpuAbi: wordOrNull(text, "primaryCpuAbi="),
    secondaryCpuAbi: wordOrNull(text, "secondaryCpuAbi="),
    nativeLibraryDir: line(text, "nativeLibraryDir="),
    splitNames: bracketList(text, "splitNames=["),
    supportsScreens: bracketList(text, "supportsScreens=["),
    densities: bracketList(text, "densities=["),
    queriesPackages: bracketList(text, "queriesPackages=["),
    gids: bracketList(text, "gids=["),
    usesLibraries: libraryNames(text, "usesLibraries:", [/usesOptionalLibraries:/, /usesLibraryFiles:/]),
    usesOptionalLibraries: libraryNames(text, "usesOptionalLibraries:", [/usesLibraryFiles:/]),
    usesFeatures: usesFeatures(text),
    timeStamp: line(text, "timeStamp="),
    flags: bracketList(text, "flags=[", /\s+/),
    privateFlags: bracketList(text, "privateFlags=[", /\s+/),
    appLabel: appLabel(text),
    processName: line(text, "processName="),
    taskAffinity: line(text, "taskAffinity="),
    uid: number(text, "uid="),
    resourcePath: line(text, "resourcePath="),
    legacyNativeLibraryDir: line(text, "legacyNativeLibraryDir="),
    primaryCpuAbiOverride: line(text, "primaryCpuAbiOverride="),
    seInfo: line(text, "seInfo="),
    seInfoUser: line(text, "seInfoUser="),
    forceQueryable: has("forceQueryable=true"),
    allowBackup: !has("allowBackup=false"),
    fullBackupContent: line(text, "fullBackupContent="),
    supportsRtl: has("supportsRtl=true"),
    networkSecurityConfig: line(text, "networkSecurityConfigRes="),
    category: word(text, "category="),
    enabledSetting: word(text, "enabledSetting="),
    lastDisabledCaller: line(text, "lastDisabledCaller="),
    installSource: {
      initiatingPackageName: line(text, "initiatingPackageName="),
      originatingPackageName: line(text, "originatingPackageName="),
      installerPackageName: line(text, "installerPackageName="),
      installerPackageUid: line(text, "installerPackageUid="),
      updateOwnerPackageName: line(text, "updateOwnerPackageName="),
      installerAttributionTag: line(text, "installerAttributionTag="),
      isInitiatingPackageUninstalled: has("isInitiatingPackageUninstalled=true"),
      isOrphaned: has("isOrphaned=true"),
    },
    detectedSdks: [],
  };
}
