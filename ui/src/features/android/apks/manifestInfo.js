// The package, version name and version code in the manifest text the back end decodes.
const firstQuoted = (pattern, text) => pattern.exec(text)?.[1] ?? null;

export function manifestInfo(text) {
  const source = String(text ?? "");
  const manifestTag = /<manifest\b[^>]*>/.exec(source)?.[0] ?? "";
  return {
    packageName: firstQuoted(/\spackage="([^"]*)"/, manifestTag),
    versionName: firstQuoted(/versionName="([^"]*)"/, source),
    versionCode: firstQuoted(/versionCode="([^"]*)"/, source),
  };
}
