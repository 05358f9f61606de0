// The screens' own parts of the source tables.
import { recorderMessages } from "./recorder";
import { dictationMessages } from "./dictation";
import { pillMessages } from "./pill";
import { authGeneralMessages } from "./auth-general";
import { systemAccountPrivacyMessages } from "./system-account-privacy";
import { dashboardMessages } from "./dashboard";
import { onboardingSnippetsMessages } from "./onboarding-snippets";
import { scratchpadMessages } from "./scratchpad";
import { storageMessages } from "./storage";

export const areaMessages = [
  recorderMessages,
  dictationMessages,
  pillMessages,
  authGeneralMessages,
  systemAccountPrivacyMessages,
  dashboardMessages,
  onboardingSnippetsMessages,
  scratchpadMessages,
  storageMessages,
] as const;

export type TableName = "topic" | "generated" | "lists" | "toasts";
type Areas = typeof areaMessages;
type PickEach<T extends readonly unknown[], K extends TableName> = { readonly [I in keyof T]: T[I] extends { readonly [N in K]: infer P } ? P : never };
type Picked<K extends TableName> = PickEach<Areas, K>;

export function areaParts<K extends TableName>(table: K): Picked<K> {
  return areaMessages.map((area) => area[table]) as unknown as Picked<K>;
}
