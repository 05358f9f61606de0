// Texts of the onboarding-snippets screens, one part for each source table.
export const onboardingSnippetsMessages = {
  topic: { id: {}, en: {} },
  generated: { id: {}, en: {} },
  lists: { id: {}, en: {} },
  toasts: { id: {}, en: {} },
} as const;
