// Each source table is assembled from parts (the shared texts and one part per group of
// screens), so screens can own their texts without all editing one file.
export interface TablePart {
  readonly id: object;
  readonly en: object;
}

type UnionToIntersection<U> = (U extends unknown ? (arg: U) => void : never) extends (arg: infer I) => void ? I : never;
type Joined<T extends readonly TablePart[], L extends "id" | "en"> = UnionToIntersection<T[number][L]> & object;

// Keys defined by two parts of one table: the later part would silently win, so tests require
// this to stay empty.
export const repeatedKeys: string[] = [];

export function joinParts<T extends readonly TablePart[]>(...parts: T): { readonly id: Joined<T, "id">; readonly en: Joined<T, "en"> } {
  const join = (language: "id" | "en") => {
    const out: Record<string, unknown> = {};
    for (const part of parts) {
      for (const [key, value] of Object.entries(part[language])) {
        if (Object.prototype.hasOwnProperty.call(out, key)) repeatedKeys.push(`${language}:${key}`);
        out[key] = value;
      }
    }
    return out;
  };
  return { id: join("id"), en: join("en") } as { readonly id: Joined<T, "id">; readonly en: Joined<T, "en"> };
}
