// Message lookup: one table per interface language, merged from the source tables in order
// (a later table's key replaces an earlier one's).
import { generatedMessages as sharedGenerated } from "./generated";
import { listMessages as sharedLists } from "./lists";
import { topicMessages as sharedTopic } from "./topic";
import { toastMessages as sharedToasts } from "./toasts";
import { areaParts } from "./areas";
import { joinParts } from "./parts";

export { repeatedKeys } from "./parts";

const topicMessages = joinParts(sharedTopic, ...areaParts("topic"));
const generatedMessages = joinParts(sharedGenerated, ...areaParts("generated"));
const listMessages = joinParts(sharedLists, ...areaParts("lists"));
const toastMessages = joinParts(sharedToasts, ...areaParts("toasts"));

export type MessageValue = string | readonly string[] | { readonly [name: string]: string };

export const sourceTables = [topicMessages, generatedMessages, listMessages, toastMessages] as const;

type Merged = typeof topicMessages.id & typeof generatedMessages.id & typeof listMessages.id & typeof toastMessages.id;
type WidenStrings<T> = { readonly [K in keyof T]: T[K] extends string ? string : T[K] extends object ? { readonly [N in keyof T[K]]: string } : T[K] };
export type Messages = WidenStrings<Merged> & { readonly [key: string]: MessageValue | undefined };
export type MessageKey = keyof Merged;

function merge(language: "id" | "en"): Messages {
  return Object.freeze(Object.assign({}, ...sourceTables.map((table) => table[language]))) as Messages;
}

const tables = { id: merge("id"), en: merge("en") } as const;

export type AppLanguage = "id" | "en";

export function messagesForLanguage(language: unknown = "id"): Messages {
  return language === "en" ? tables.en : tables.id;
}

export function messagesForFlag(english: boolean): Messages {
  return english ? tables.en : tables.id;
}

export function formatMessage(template: string, values: Record<string, unknown> = {}): string {
  return template.replace(/\{(\w+)\}/g, (match, name: string) =>
    Object.prototype.hasOwnProperty.call(values, name) ? String(values[name]) : match,
  );
}
