// The kit's components. The toast host is imported from ./toaster itself: its library adds its
// style sheet as it loads, which every importer of this index would otherwise run.
export { mergeClasses } from "./merge-classes";
export { Button, SkivButton, buttonClasses, type ButtonProps, type ButtonSize, type ButtonVariant } from "./button";
export { Input, Textarea, type InputProps } from "./input";
export { Switch, type SwitchProps } from "./switch";
export { SkivCard, type SkivCardProps } from "./card";
export { Select, type SelectOption, type SelectProps } from "./select";
export { Dialog, DialogClose, DialogContent, DialogDescription, DialogOverlay, DialogPortal, DialogTitle, DialogTrigger } from "./dialog";
export { Tooltip, TooltipContent, TooltipProvider, TooltipTrigger } from "./tooltip";
export { BrandLogo, BrandWordmark, type BrandLogoProps, type BrandWordmarkProps } from "./brand";
